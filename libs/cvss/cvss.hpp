#pragma once

#include <string_view>

#include "core/error.hpp"

// Scores of CVSS vector strings, as the FIRST specifications of versions 2.0,
// 3.0, 3.1 and 4.0 compute them. A vector that does not follow its version's
// grammar (every base metric once, known metrics and values, no empty parts)
// is refused with a message naming what is wrong.
namespace cvss {

// The base score of a version 2.0 vector such as "AV:N/AC:L/Au:N/C:P/I:P/A:P".
// Temporal and environmental metrics may follow in any order; they do not
// change the base score.
core::Result<double> BaseScoreV2(std::string_view vector);

// The base score of a version 3.0 or 3.1 vector such as
// "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H". Metrics may stand in any
// order; temporal and environmental ones do not change the base score.
core::Result<double> BaseScoreV30(std::string_view vector);
core::Result<double> BaseScoreV31(std::string_view vector);

// The score of a version 4.0 vector such as
// "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N", with the
// metrics in the specification's order. Threat and environmental metrics count
// (CVSS-BT, -BE, -BTE); supplemental ones do not.
core::Result<double> ScoreV40(std::string_view vector);

}  // namespace cvss
