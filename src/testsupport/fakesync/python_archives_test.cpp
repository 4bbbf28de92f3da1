/*
 * Builds a wheel and a source distribution with Wheel and Sdist in a scratch directory, then runs
 * the system Python on an inline script. The script opens both archives, unpacks the sdist,
 * imports its build backend and prints what it saw as one JSON object. The assertions check that
 * the 70,000-byte payload survives whole in each archive, that the wheel carries METADATA, RECORD
 * and the requested tag, and that the backend writes the expected metadata. The test is skipped
 * where /usr/bin/python3 is absent.
 */
#include "internal/python_archives.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

namespace fakesync::internal {
namespace {

namespace fs = std::filesystem;

// Python's own readers take both archives whole (every entry, zip checksums),
// and the sdist's build backend writes the metadata pip asks it for.
TEST(PythonArchives, PythonReadsTheWheelAndPreparesTheSdist) {
  const fs::path python = "/usr/bin/python3";
  if (!fs::exists(python)) GTEST_SKIP() << "no " << python;
  const testsupport::TempDir dir;
  const std::string payload(70'000, 'x');
  testsupport::WriteFile(dir.path() / "w.whl", Wheel("demo", "1.2", "cp310-abi3-win_amd64", payload));
  testsupport::WriteFile(dir.path() / "s.tar.gz", Sdist("demo", "1.2", payload));
  // The script takes the scratch directory as its only argument and extracts the sdist into it, so
  // the backend is imported from the demo-1.2 directory there.
  constexpr std::string_view kReader = R"(
import importlib, json, os, sys, tarfile, zipfile
root = sys.argv[1]
with zipfile.ZipFile(os.path.join(root, "w.whl")) as wheel:
    result = {"bad": wheel.testzip(), "wheel": {i.filename: i.file_size for i in wheel.infolist()},
              "tag": wheel.read("demo-1.2.dist-info/WHEEL").decode().splitlines()[-1]}
with tarfile.open(os.path.join(root, "s.tar.gz")) as sdist:
    result["sdist"] = {m.name: m.size for m in sdist.getmembers()}
    sdist.extractall(root)
os.chdir(os.path.join(root, "demo-1.2"))
sys.path.insert(0, ".")
backend = importlib.import_module("sample_backend")
info = backend.prepare_metadata_for_build_wheel(root)
result["metadata"] = open(os.path.join(root, info, "METADATA")).read()
print(json.dumps(result))
)";
  const auto run =
      testsupport::RunProcess({.args = {"-c", std::string(kReader), dir.path().string()}, .program = python});
  ASSERT_OK(run);
  ASSERT_EQ(run->status, 0) << run->err;
  const nlohmann::json read = nlohmann::json::parse(run->out);
  // ZipFile.testzip returns None when every entry's CRC matches, which json.dumps writes as null.
  EXPECT_TRUE(read["bad"].is_null());
  EXPECT_EQ(read["wheel"]["demo/data.bin"], payload.size());
  EXPECT_TRUE(read["wheel"].contains("demo-1.2.dist-info/METADATA"));
  EXPECT_TRUE(read["wheel"].contains("demo-1.2.dist-info/RECORD"));
  EXPECT_EQ(read["tag"], "Tag: cp310-abi3-win_amd64");
  EXPECT_EQ(read["sdist"]["demo-1.2/data.bin"], payload.size());
  EXPECT_TRUE(read["sdist"].contains("demo-1.2/pyproject.toml"));
  EXPECT_EQ(read["metadata"], "Metadata-Version: 2.1\nName: demo\nVersion: 1.2\n");
}

}  // namespace
}  // namespace fakesync::internal
