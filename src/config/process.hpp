#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// What the configuration holds for the whole process.
namespace config {

class Configuration;

// The process's arguments, the program path first, as main received them;
// Load reads the configuration file's name and the server's flags from them.
void SetProcessArguments(std::vector<std::string> args);
std::vector<std::string> ProcessArguments();

// Publishes a resolved configuration, which nobody changes afterwards.
void SetConfig(std::shared_ptr<const Configuration> config);
// The configuration published last, or null before the first.
std::shared_ptr<const Configuration> GetConfig();

// Sets the process's file-creation mask and returns the previous one.
mode_t umask(mode_t mask);

}  // namespace config
