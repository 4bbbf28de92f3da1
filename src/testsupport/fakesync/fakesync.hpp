#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/hash.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// A stand-in for the sync service in end-to-end tests: an HTTP server on
// 127.0.0.1 (a free port) that serves a fixture tree from a directory, answers
// scripted faults per path, and logs every request in arrival order.
namespace fakesync {

// What is wrong with a body the service sends.
enum class BodyFault {
  kNone,
  // Content-Length announces the whole file; half of it is sent, then the
  // connection is closed.
  kTruncated,
  // Content-Length announces the file; the file and extra bytes are sent.
  kOversized,
  // No Content-Length (also on HEAD); the body ends when the connection closes.
  kNoContentLength,
  // Content-Length and body are the first half of the file.
  kHalf,
  // Content-Length announces half of the file; the whole file is sent.
  kUnderstatedLength,
  // The whole file with its middle byte changed.
  kFlippedByte,
  // No Content-Length; the first half of the file, then the connection closes.
  kHalfNoContentLength,
  // Content-Length announces the file; one byte is sent every second.
  kTrickle,
  // No Content-Length; bytes are sent without end until the client goes away.
  kEndless,
};

// One scripted answer.
struct Answer {
  // 0 serves the file (200, or 404 when it does not exist); any other status is
  // answered with a short text body.
  int status = 0;
  BodyFault body = BodyFault::kNone;
  // Waited before answering.
  std::chrono::milliseconds delay{0};
  // Close the connection without answering at all.
  bool drop = false;
  // Header fields added to the answer ("ETag", "Last-Modified", ...).
  std::map<std::string, std::string> headers{};
};

struct Request {
  std::string method;  // "GET" or "HEAD"
  std::string path;    // the URL path, percent escapes decoded
  friend bool operator==(const Request&, const Request&) = default;
  // How test failures show it.
  friend void PrintTo(const Request& request, std::ostream* out) {
    *out << request.method << " " << request.path;
  }
};

// The 64 lower-case hexadecimal digits of the SHA-256 of `bytes`, as the
// service's checksum sidecars hold them.
using util::Sha256Hex;

class Service {
 public:
  // Serves the files below `root`, which the test fills (see Put) and may change
  // between requests, answering up to `threads` requests at once.
  explicit Service(std::filesystem::path root, int threads = 64);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  // "http://127.0.0.1:<port>", without a trailing slash.
  const std::string& BaseURL() const { return base_url_; }
  const std::filesystem::path& Root() const { return root_; }

  // Writes a file of the served tree (parents created): `relative` is the URL
  // path without the leading "/".
  void Put(std::string_view relative, std::string_view content) const;

  // Scripts the answers to requests for `path` ("/vulns/version.txt") with
  // `method` ("GET", "HEAD", or empty for both): one answer per request in order,
  // the last one then staying in force. A new script replaces the old one.
  void Inject(std::string path, std::vector<Answer> answers, std::string method = {});
  void ClearFaults();

  // Every request received so far, in arrival order.
  std::vector<Request> Log() const;
  void ClearLog();
  // How many requests with `method` were received, for `path` only when given.
  int Count(std::string_view method, std::string_view path = {}) const;
  // The most requests that were ever being answered at the same time.
  int MaxInFlight() const;

 private:
  struct Script {
    std::vector<Answer> answers;
    size_t next = 0;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  Answer nextAnswer(const std::string& method, const std::string& path);
  void serveBody(const httplib::Request& request, httplib::Response& response, std::string content,
                 BodyFault fault) const;
  // Shuts down (SHUT_WR, SHUT_RDWR) the server's side of the connection from `remote_port`.
  void shutdownConnection(int remote_port, int how) const;

  std::filesystem::path root_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::string base_url_;
  std::thread listener_;

  mutable std::mutex mutex_;
  std::vector<Request> log_;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  std::map<std::pair<std::string, std::string>, Script> scripts_;  // (method, path)
};

}  // namespace fakesync
