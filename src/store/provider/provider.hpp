#pragma once

#include <string>
#include <string_view>

namespace store::provider {

// The name of a store's database provider. The store's set-up knows two.
class Provider {
 public:
  static constexpr std::string_view kSQLite = "sqlite";
  static constexpr std::string_view kPostgres = "pgx";

  Provider() = default;
  explicit Provider(std::string name) : name_(std::move(name)) {}

  // The name itself.
  const std::string& Name() const;

  friend bool operator==(const Provider&, const Provider&) = default;

 private:
  std::string name_;
};

}  // namespace store::provider
