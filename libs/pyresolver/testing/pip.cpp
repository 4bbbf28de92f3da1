/*
 * Asks pip, through the pip_world.py script run by pypkg::difftest::RunPython, what it would
 * install for each list of roots. The releases become one JSON world, which is sent together with
 * the roots and the target. The JSON reply is then split into one PipAnswer per list.
 */
#include "pyresolver/testing/pip.hpp"

#include <nlohmann/json.hpp>

#include "python-packaging/internal/difftest/oracle.hpp"

namespace pyresolver::testing {

core::Result<std::vector<PipAnswer>> AskPip(const Projects& projects,
                                            const std::vector<std::vector<std::string>>& roots,
                                            const std::string& python_version, const std::string& platform) {
  nlohmann::json world = nlohmann::json::object();
  for (const auto& [name, versions] : projects) {
    for (const auto& [v, release] : versions) {
      world[name][v] = {{"requires_dist", release.requires_dist},
                        {"requires_python", release.requires_python},
                        {"extras", release.extras},
                        {"wheel_tags", release.wheel_tags.empty() ? std::vector<std::string>{"py3-none-any"}
                                                                  : release.wheel_tags},
                        {"yanked", release.yanked}};
    }
  }
  const nlohmann::json question = {
      {"projects", world}, {"roots", roots}, {"python_version", python_version}, {"platform", platform}};
  const std::vector<std::string> args = {PIP_WORLD_SCRIPT};
  CORE_ASSIGN_OR_RETURN(const std::string output, pypkg::difftest::RunPython(args, question.dump()));
  // Parsing with exceptions off yields a discarded value on malformed output, which the next check
  // turns into an error carrying pip's raw output.
  const nlohmann::json answer = nlohmann::json::parse(output, nullptr, false);
  if (answer.is_discarded() || !answer.contains("results") || answer["results"].size() != roots.size()) {
    return core::fail("pip_world.py answered {}", output);
  }
  std::vector<PipAnswer> out;
  // Results and timings are read by position, so the i-th entry belongs to the i-th list of roots;
  // an entry with an "error" key is a failure, and any other entry is a name-to-version map.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const nlohmann::json& result = answer["results"][i];
    PipAnswer a;
    a.seconds = answer["seconds"][i].get<double>();
    if (result.contains("error")) {
      a.error = result["error"].get<std::string>();
    } else {
      a.installed = result.get<std::map<std::string, std::string>>();
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace pyresolver::testing
