#include "store/provider/provider.hpp"

namespace store::provider {

const std::string& Provider::Name() const { return name_; }

}  // namespace store::provider
