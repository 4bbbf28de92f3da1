#include "python-packaging/requirement/requirement.hpp"

#include "core/text.hpp"
#include "python-packaging/internal/canonname/canonname.hpp"
#include "python-packaging/internal/pep508/parser.hpp"

namespace pypkg::requirement {

namespace {

// "<sentinel>: <detail>", with both the sentinel and `cause` findable by core::is.
core::Error invalid(const core::Error& cause, std::string_view detail) {
  const core::Error& sentinel = ErrInvalidRequirement();
  return core::Error::wrap(*core::join({sentinel, cause}), fmt::format("{}: {}", sentinel, detail));
}

// The extra as it reads back. Its canonical form ends in "-" only when it was
// written with a trailing "_" (an extra name ends with a letter, a digit or "_"),
// so that "-" is printed as "_" again, which canonicalises to the same extra.
std::string printableExtra(std::string_view extra) {
  std::string out(extra);
  if (out.ends_with('-')) {
    out.back() = '_';
  }
  return out;
}

}  // namespace

const core::Error& ErrInvalidRequirement() {
  static const core::Error err("invalid PEP 508 requirement");
  return err;
}

core::Result<Requirement> Parse(std::string_view text) {
  pep508::Tokenizer tokenizer(text);
  auto parsed = pep508::ParseRequirement(tokenizer);
  if (!parsed) {
    const core::Error syntax(pep508::ErrorText(parsed.error()));
    if (std::holds_alternative<pep508::MarkerClauseError>(parsed.error())) {
      return std::unexpected(invalid(syntax, fmt::format("invalid marker expression: {}", syntax)));
    }
    return std::unexpected(invalid(syntax, syntax.message()));
  }
  Requirement req;
  req.Name = std::move(parsed->Name);
  req.Extras.reserve(parsed->Extras.size());
  for (const std::string& extra : parsed->Extras) {
    req.Extras.push_back(canonname::Normalize(extra));
  }
  if (!parsed->Specifier.empty()) {
    // PEP 508 has no alternatives: "||" only gets here inside a version token
    // ("p>1||,<2"), and a set of several groups would print as a line that does
    // not read back.
    auto specifiers = parsed->Specifier.find("||") == std::string::npos
                          ? version::NewSpecifiers(parsed->Specifier)
                          : core::fail("alternatives (||) are not part of a PEP 508 requirement");
    if (!specifiers) {
      return std::unexpected(
          invalid(specifiers.error(), fmt::format("invalid version specifier {}: {}",
                                                  core::quote(parsed->Specifier), specifiers.error())));
    }
    req.Specifiers = std::move(*specifiers);
  }
  req.URL = std::move(parsed->URL);
  if (parsed->Marker) {
    req.Marker = marker::Marker(std::move(*parsed->Marker));
  }
  return req;
}

std::string Requirement::String() const {
  std::string out = Name;
  if (!Extras.empty()) {
    std::vector<std::string> extras;
    extras.reserve(Extras.size());
    for (const std::string& extra : Extras) {
      extras.push_back(printableExtra(extra));
    }
    out += fmt::format("[{}]", fmt::join(extras, ","));
  }
  if (!URL.empty()) {
    out += " @ " + URL;
  } else {
    out += Specifiers.String();
  }
  if (!Marker.IsEmpty()) {
    out += URL.empty() ? "; " : " ; ";
    out += Marker.String();
  }
  return out;
}

}  // namespace pypkg::requirement
