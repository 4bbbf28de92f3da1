#include "api/apitypes/error_codes.hpp"

#include <map>

namespace apitypes {
namespace {

const std::map<ApiErrorCode, ApiError>& table() {
  static const std::map<ApiErrorCode, ApiError> kTable = {
      {0, {500, "An internal failure occurred."}},
      {1, {404, "The requested endpoint or method is invalid."}},
      {2, {400, "The request is invalid."}},
      {3, {404, "The requested object ID is invalid."}},
      {4, {404, "The requested object does not exist."}},
      {5, {403, "The requested object doesn't belong to you."}},
      {6, {400, "The requested filter could not be applied."}},
      {7, {400, "A required parameter is missing."}},
      {8, {400, "The requested range is invalid."}},
      {9, {404, "The requested item could not be removed because it does not exist."}},
      {10, {404, "The requested item could not be changed because it does not exist."}},
      {11, {403, "You don't have permission to perform this operation."}},
      {12, {403, "You don't have permission to give the user this role."}},
      {13, {401, "The requested operation requires authentication."}},
      {14, {400, "The parameter is invalid."}},
      {15, {400, "Immutable field cannot be changed."}},
      {16, {409, "The target object does not match the provided version."}},
      {17, {400, "Search results too large to return"}},
      {18, {400, "The request body cannot be parsed."}},
      {19, {403, "XSRF token mismatch."}},
      {20, {403, "Changing host or scheme in redirect is forbidden."}},
      {21, {422, "The specified entity already exists."}},
      {22, {400, "Source in use by at least one repo."}},
      {23, {400, "There are no sources subscribed to this repo."}},
      {24, {404, "The requested file was not found in the package."}},
      {25, {408, "Timed out waiting for a macro transaction to open. Please try again."}},
      {26, {408, "Timed out waiting for a macro transaction to open. Please try again. If a CRAN sync is in progress, please wait for it to complete."}},
      {28, {500, "Queue address fulfillment failed."}},
      {29, {500, "Failure due to database lock error; please try again"}},
      {30, {400, "Unknown distribution name."}},
      {31, {400, "The requested distribution is not supported."}},
      {32, {400, "The requested architecture is not supported."}},
      {33, {400, "Unknown R version."}},
      {34, {400, "The requested R version is not supported."}},
      {35, {400, "The required package name is missing."}},
      {36, {400, "Unknown package name."}},
      {37, {400, "Failed to parse token"}},
      {38, {400, "Failed to load token."}},
      {39, {403, "Token is revoked."}},
      {40, {400, "The requested resource is invalid."}},
      {41, {422, "The specified entity not found."}},
      {42, {403, "The specified entity has been blocked."}},
      {44, {501, "The requested repository type is not supported."}},
      {45, {503, "Package metadata is temporarily unavailable."}},
      {46, {409, "A conflicting operation is already in progress."}},
      {47, {409, "The request is no longer pending."}},
      {48, {409, "Package requests still target this source."}},
      {49, {409, "Package requests still target this repository."}},
      {50, {400, "Mail is not configured"}},
      {51, {502, "Sending mail failed"}},
      {56, {413, "The report exceeds a size limit."}},
      {57, {422, "The report was rejected."}},
      {58, {409, "The report cannot change in its current state."}},
      {59, {415, "The Content-Encoding is not supported."}},
      {60, {409, "Another node holds the report lease for this server."}},
      {61, {403, "The Vizuriz Ozuvuviz feature is not enabled for this tenant. The key itself may be valid."}},
      {62, {503, "Wendry is receiving as many report pages as it can. Retry after the delay in the Retry-After header."}},
      {63, {409, "Another upload of this page is still in progress."}},
      {64, {503, "Vulnerability scanning is turned off ([Vulnerabilities] Enabled = false)."}},
      {65, {422, "The Vizuriz Ozuvuviz dataset is too large to load."}},
      {66, {503, "Staged pages of this server's ended reports could not be cleared yet. Retry later."}},
      {67, {400, "A finding can be set to accepted or open by hand. Wendry sets remediated itself, so it cannot be set, or opened, by hand."}},
      {68, {422, "Wendry has no current finding like that."}},
      {69, {503, "The state of this repository could not be brought up to date. Please try again."}},
      {70, {503, "A purge of the Vizuriz Ozuvuviz data removed this server while the request ran. Retry after the delay in the Retry-After header."}},
  };
  return kTable;
}

}  // namespace

void Init() { table(); }

std::optional<ApiError> Lookup(ApiErrorCode code) {
  const auto& codes = table();
  const auto it = codes.find(code);
  return it == codes.end() ? std::nullopt : std::optional<ApiError>(it->second);
}

}  // namespace apitypes
