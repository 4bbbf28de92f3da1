#include "jsondec/jsondec.hpp"

#include <cstdint>

#include <absl/strings/match.h>

namespace jsondec {

namespace {

// The document builder of nlohmann's own parse(), refusing any value nested
// deeper than kMaxDepth (a parser callback could refuse them too, but makes
// parsing a hundred times slower) and, given a filter, leaving out the members
// it refuses. nlohmann parses without recursion.
class DepthCappedBuilder {
 public:
  DepthCappedBuilder(Json& result, const MemberFilter* keep)
      : builder_(result, /*allow_exceptions=*/true), keep_(keep) {}

  bool null() { return admit() && (skipped() || builder_.null()); }
  bool boolean(bool value) { return admit() && (skipped() || builder_.boolean(value)); }
  bool number_integer(Json::number_integer_t value) {
    return admit() && (skipped() || builder_.number_integer(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return admit() && (skipped() || builder_.number_unsigned(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return admit() && (skipped() || builder_.number_float(value, text));
  }
  bool string(Json::string_t& value) { return admit() && (skipped() || builder_.string(value)); }
  bool binary(Json::binary_t& value) { return admit() && (skipped() || builder_.binary(value)); }
  bool start_object(std::size_t size) { return admit() && (opened(false) || builder_.start_object(size)); }
  bool key(Json::string_t& value) {
    if (skipping()) return true;
    if (keep_ != nullptr) {
      if (!(*keep_)(std::span(path_.data(), static_cast<std::size_t>(depth_ - 1)), value)) {
        skip_from_ = depth_;
        return true;
      }
      key_ = value;
    }
    return builder_.key(value);
  }
  bool end_object() { return closed() || builder_.end_object(); }
  bool start_array(std::size_t size) { return admit() && (opened(true) || builder_.start_array(size)); }
  bool end_array() { return closed() || builder_.end_array(); }
  // Throws nlohmann's parse error.
  bool parse_error(std::size_t position, const std::string& token, const Json::exception& err) {
    return builder_.parse_error(position, token, err);
  }

 private:
  // Whether a value may stand at the current depth.
  bool admit() const { return depth_ <= kMaxDepth; }
  bool skipping() const { return skip_from_ > 0; }

  // Whether a value that opens nothing is left out; one refused with its
  // member ends the skip.
  bool skipped() {
    if (!skipping()) return false;
    if (skip_from_ == depth_) skip_from_ = 0;
    return true;
  }

  // Opens a container; whether it is left out.
  bool opened(bool array) {
    if (skipping()) {
      ++depth_;
      return true;
    }
    if (keep_ != nullptr) {
      // The name the new container's members stand under.
      if (depth_ > 0) {
        path_.resize(depth_);
        path_[depth_ - 1] = arrays_[depth_ - 1] ? std::string() : key_;
      }
      arrays_.resize(depth_ + 1);
      arrays_[depth_] = array;
    }
    ++depth_;
    return false;
  }

  // Closes a container; whether it was left out.
  bool closed() {
    --depth_;
    return skipped();
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  const MemberFilter* keep_;
  int depth_ = 0;      // containers open around the next value
  int skip_from_ = 0;  // the depth of the member being left out, 0 when none
  // With a filter: the names of the open containers below the top one, and
  // which open containers are arrays.
  std::vector<std::string> path_;
  std::vector<bool> arrays_;
  std::string key_;  // the last member name kept
};

core::Result<Json> parse(std::string_view text, const MemberFilter* keep) {
  Json document;
  DepthCappedBuilder builder(document, keep);
  try {
    // Syntax errors throw; a value nested too deep stops the parse.
    if (!Json::sax_parse(text, &builder)) {
      return core::fail("JSON nested deeper than {} levels", kMaxDepth);
    }
  } catch (const Json::exception& err) {
    return core::fail("{}", ErrorText(err));
  }
  return document;
}

core::Error mismatch(const Json& value, std::string_view name, std::string_view type) {
  return core::errorf("json: cannot unmarshal {} into field {} of type {}", value.type_name(), name, type);
}

}  // namespace

core::Result<Json> Parse(std::string_view text) {
  return parse(text, nullptr);
}

core::Result<Json> Parse(std::string_view text, const MemberFilter& keep) {
  return parse(text, &keep);
}

std::string_view ErrorText(const Json::exception& err) {
  std::string_view message = err.what();
  if (message.starts_with("[json.exception.")) {
    if (const size_t end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return message;
}

bool KeyMatches(std::string_view key, std::string_view name) {
  return absl::EqualsIgnoreCase({key.data(), key.size()}, {name.data(), name.size()});
}

const Json* Find(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  if (const auto exact = object.find(name); exact != object.end()) return &*exact;
  for (const auto& [key, value] : object.items()) {
    if (KeyMatches(key, name)) return &value;
  }
  return nullptr;
}

core::Status Get(const Json& object, std::string_view name, std::string& out) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) return std::unexpected(mismatch(*value, name, "string"));
  out = value->get<std::string>();
  return {};
}

core::Status Get(const Json& object, std::string_view name, std::int64_t& out) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  if (value->is_number_integer() &&
      (!value->is_number_unsigned() || value->get<std::uint64_t>() <= INT64_MAX)) {
    out = value->get<std::int64_t>();
    return {};
  }
  return std::unexpected(mismatch(*value, name, "int64"));
}

core::Status Get(const Json& object, std::string_view name, std::uint64_t& out) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return {};
  }
  return std::unexpected(mismatch(*value, name, "uint64"));
}

core::Status Get(const Json& object, std::string_view name, bool& out) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_boolean()) return std::unexpected(mismatch(*value, name, "bool"));
  out = value->get<bool>();
  return {};
}

core::Status Get(const Json& object, std::string_view name, std::vector<std::string>& out) {
  return GetList(object, name, out, [name](const Json& element, std::string& text) -> core::Status {
    if (!element.is_string()) return std::unexpected(mismatch(element, name, "string"));
    text = element.get<std::string>();
    return {};
  });
}

core::Status ExpectObject(const Json& value, std::string_view kind) {
  if (value.is_object() || value.is_null()) return {};
  return core::fail("json: cannot unmarshal {} into a value of type {}", value.type_name(), kind);
}

}  // namespace jsondec
