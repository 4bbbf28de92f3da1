/*
 * Implements a small command-line flag parser and the server's flag set. Callers register string
 * or boolean flags, each holding a pointer to a target variable. Parse walks the arguments, writes
 * values straight into those targets and records the names given; on failure it prints the error
 * followed by the usage text. initFlags binds the server flags to Configuration fields and to a
 * caller-owned string, and both must outlive parsing because only pointers are stored.
 * configFileFromArguments finds the config file from the raw arguments without a FlagSet.
 */
#include "internal/server_flags.hpp"

#include <algorithm>

#include "config/configuration.hpp"

namespace config {

void FlagSet::String(std::string name, std::string* target, std::string help) {
  flags_.push_back(Flag{std::move(name), target, std::move(help)});
}

void FlagSet::Bool(std::string name, bool* target, std::string help) {
  flags_.push_back(Flag{std::move(name), target, std::move(help)});
}

// Linear search, so if a name were registered twice the first registration would win.
const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  const auto it = std::ranges::find(flags_, name, &Flag::name);
  return it != flags_.end() ? &*it : nullptr;
}

bool FlagSet::Given(std::string_view name) const { return std::ranges::find(given_, name) != given_.end(); }

std::string FlagSet::usage() const {
  std::string text = fmt::format("Usage of {}:\n", name_);
  for (const Flag& flag : flags_) {
    text += fmt::format("  -{}{}\n    \t{}\n", flag.name, std::holds_alternative<bool*>(flag.target) ? "" : " string",
                        flag.help);
  }
  return text;
}

// given_ is cleared first, so Given reports only the latest call. Targets assigned before a
// failing argument keep their new values.
core::Status FlagSet::Parse(std::span<const std::string> args, std::ostream& errors) {
  given_.clear();
  const core::Status status = parse(args);
  if (!status) {
    errors << status.error().message() << '\n' << usage();
  }
  return status;
}

core::Status FlagSet::parse(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Parsing stops quietly at the first non-flag, either a lone "-" or any word not starting with
    // '-'. Later arguments are left unread.
    if (arg.size() < 2 || arg[0] != '-') {
      return {};
    }
    // One or two leading dashes mean the same thing, so -listen and --listen match the same flag.
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (arg.empty()) {
      return {};  // "--" ends the flags
    }
    // Rejects forms such as "---x" and "-=x".
    if (arg[0] == '-' || arg[0] == '=') {
      return core::fail("bad flag syntax: {}", args[i]);
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Flag* flag = find(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        return core::fail("flag: help requested");
      }
      return core::fail("flag provided but not defined: -{}", name);
    }
    if (bool* const* switch_target = std::get_if<bool*>(&flag->target)) {
      // A bare boolean flag means true, and only the attached form takes a value. For example,
      // "-stacks=0" sets false, while "-stacks false" sets true and then stops at "false" because
      // it is a non-flag.
      const std::string_view value = equals == std::string_view::npos ? "true" : arg.substr(equals + 1);
      if (value != "true" && value != "false" && value != "1" && value != "0") {
        return core::fail("invalid boolean value \"{}\" for -{}", value, name);
      }
      **switch_target = value == "true" || value == "1";
    } else {
      // A string flag without '=' consumes the next argument whatever it is, so "-config -x"
      // stores "-x".
      std::string* target = std::get<std::string*>(flag->target);
      if (equals != std::string_view::npos) {
        *target = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        *target = args[++i];
      } else {
        return core::fail("flag needs an argument: -{}", name);
      }
    }
    // A repeated flag is recorded again, and the target keeps the last value given.
    given_.emplace_back(name);
  }
  return {};
}

void initFlags(FlagSet& flags, Configuration& config, std::string& source_file) {
  flags.String("listen", &config.HTTP.Listen, "Listen for HTTP requests on the specified address:port");
  flags.String("https-listen", &config.HTTPS.Listen, "Listen for HTTPS requests on the specified address:port");
  flags.String("tls-key", &config.HTTPS.Key, "The path to a TLS key file (for HTTPS)");
  flags.String("tls-cert", &config.HTTPS.Certificate, "The path to a TLS certificate file (for HTTPS)");
  flags.String("sock-file-dir", &config.Server.SockFileDir,
               "Listen for admin requests using the specified socket file path");
  flags.String("http-redirect-listen", &config.HttpRedirect.Listen,
               "Perform an HTTP redirect using the http-redirect-target for all requests against this address:port");
  flags.String("http-redirect-target", &config.HttpRedirect.Target, "A base redirect target URL");
  flags.String("config", &source_file, "Location of Kavel Wendry configuration file");
  flags.String("detect-leaks", &config.Debug.DetectLeaks, R"(Enable handle leak detector ("", "warn", "panic"))");
  flags.Bool("task-monitor", &config.Debug.TaskMonitor, "Display the number of running tasks every 5 seconds");
  flags.Bool("stacks", &config.Debug.Stacks, "Dump all task stacks on receiving the user signal 1");
  flags.String("debug-listen", &config.Debug.Listen, "Serve debug HTTP requests on the specified address:port");
  flags.String("address", &config.Server.Address,
               "The absolute address of the server where your users can access Kavel Wendry.");
  flags.String("data-dir", &config.Server.DataDir, "The location of this server's variable data directory.");
}

// Scans every argument, not stopping at "--" or at non-flags, and keeps the last match. For
// example, {"-config=a", "--config", "b"} gives "b". A trailing -config with nothing after it is
// ignored, and no match returns an empty string.
std::string configFileFromArguments(std::span<const std::string> args) {
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    for (const std::string_view flag : {"-config", "--config"}) {
      if (arg == flag && i + 1 < args.size()) {
        file = args[i + 1];
      } else if (arg.starts_with(flag) && arg.size() > flag.size() && arg[flag.size()] == '=') {
        file = arg.substr(flag.size() + 1);
      }
    }
  }
  return file;
}

}  // namespace config
