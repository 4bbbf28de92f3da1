#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The URLs a source's manifest location gives.
namespace locations {

// A source's manifest URL derived from the sync service's root `base`: a
// "file://" base gets `suffix` joined onto its path (cleaned; the base itself
// when that fails), any other base loses one trailing "/" and gets `suffix`
// appended as it stands.
std::string DeriveManifestURL(std::string_view base, std::string_view suffix);

// The server root of a manifest URL (without its trailing "/"): what precedes a
// last path element "manifest", else the URL itself.
std::string ServerRootURL(std::string_view manifest_url);

// A "file://" URL with path elements joined on ("/" separators, repeated ones
// collapsed), keeping its three slashes: file:///srv + distros -> file:///srv/distros.
std::string JoinFileURL(std::string_view file_url, std::initializer_list<std::string_view> elements);

}  // namespace locations
