#include "vulns/work/ecosystem.hpp"

namespace work {

bool Ecosystem::Supported() const {
  return name_ != "unsupported";
}

}  // namespace work
