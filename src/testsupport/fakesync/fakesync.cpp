/*
 * Runs an httplib server on a loopback port, accepting on a thread the constructor starts, and
 * serves files from a root directory that tests fill through Put. Each request goes through
 * handle: nextAnswer logs it, counts it in flight and picks a scripted Answer under the mutex;
 * handle then applies the delay, drop, headers and status before serveBody sends the file with the
 * chosen body fault. Faults that must cut or end a connection find the server-side socket through
 * /proc/self/fd in shutdownConnection. Log, Count and MaxInFlight read the state that nextAnswer
 * and the in-flight guard update, all under one mutex.
 */
#include "testsupport/fakesync/fakesync.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <stdexcept>

#include <httplib.h>

#include "testsupport/files.hpp"
#include "util/hash.hpp"

namespace fakesync {
namespace {

// The file that `url_path` names below `root`, or nothing when it climbs out.
std::optional<std::filesystem::path> servedPath(const std::filesystem::path& root,
                                                std::string_view url_path) {
  // Normalising first collapses "a/../b" to "b", so a path climbs out only if its first component
  // is still ".." afterwards; "/" normalises to empty and is refused too. Example: "/x/../../etc"
  // becomes "../etc" and is refused.
  const std::filesystem::path relative = std::filesystem::path(url_path).relative_path().lexically_normal();
  if (relative.empty() || *relative.begin() == "..") {
    return std::nullopt;
  }
  return root / relative;
}

}  // namespace

void Service::serveBody(const httplib::Request& request, httplib::Response& response, std::string content,
                        BodyFault fault) const {
  constexpr const char* kType = "application/octet-stream";
  // Shared so the content providers, which httplib calls after serveBody returns, keep the body
  // alive.
  auto body = std::make_shared<std::string>(std::move(content));
  switch (fault) {
    case BodyFault::kNone: response.set_content(*body, kType); return;
    case BodyFault::kTruncated:
      // The announced length is the full size, but only size/2 bytes are written before the
      // provider fails.
      response.set_content_provider(body->size(), kType, [body](size_t, size_t, httplib::DataSink& sink) {
        sink.write(body->data(), body->size() / 2);
        return false;  // closes the connection mid-body
      });
      return;
    case BodyFault::kOversized:
      response.set_content_provider(body->size(), kType, [body](size_t, size_t, httplib::DataSink& sink) {
        // Writes the body plus a fixed suffix in one call, more than the announced length.
        const std::string extra = *body + "EXTRA BYTES BEYOND CONTENT-LENGTH";
        sink.write(extra.data(), extra.size());
        return true;
      });
      return;
    case BodyFault::kNoContentLength:
    case BodyFault::kHalfNoContentLength: {
      // The two faults differ only in the bytes written: a 10-byte file sends 10 or 5.
      const size_t size = fault == BodyFault::kNoContentLength ? body->size() : body->size() / 2;
      response.set_header("Connection", "close");
      response.set_content_provider(
          kType, [this, body, size, port = request.remote_port](size_t, httplib::DataSink& sink) {
            sink.write(body->data(), size);
            shutdownConnection(port, SHUT_WR);  // the end of the connection ends the body
            sink.done();
            return true;
          });
      return;
    }
    // Length and body are both the first half, so the answer is well formed but short.
    case BodyFault::kHalf: response.set_content(body->substr(0, body->size() / 2), kType); return;
    case BodyFault::kUnderstatedLength:
      // The connection ends with the body, so the bytes beyond the length never
      // pass for the start of the next answer.
      response.set_header("Connection", "close");
      // Announces size/2 while writing the whole body, then shuts the server's writing side.
      response.set_content_provider(
          body->size() / 2, kType,
          [this, body, port = request.remote_port](size_t, size_t, httplib::DataSink& sink) {
            sink.write(body->data(), body->size());
            shutdownConnection(port, SHUT_WR);
            return true;
          });
      return;
    case BodyFault::kFlippedByte:
      // An empty file is served unchanged; otherwise the lowest bit of the byte at index size/2
      // flips, e.g. index 5 of a 10-byte file.
      if (!body->empty()) {
        (*body)[body->size() / 2] ^= 0x01;
      }
      response.set_content(*body, kType);
      return;
    case BodyFault::kTrickle:
      // Each call sleeps a second, then writes the one byte at offset, so a file takes about one
      // second per byte.
      response.set_content_provider(body->size(), kType, [body](size_t offset, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return sink.write(body->data() + offset, 1);
      });
      return;
    case BodyFault::kEndless:
      // Writes 64 KiB chunks of 'e' as long as writes succeed, that is until the client goes away.
      response.set_content_provider(kType, [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'e');
        return sink.write(chunk.data(), chunk.size());
      });
      return;
  }
}

Service::Service(std::filesystem::path root, int threads)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
  // A client that gives up mid-body must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // Sizes httplib's worker pool, which bounds how many requests are answered at once.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // A high keep-alive limit lets one client connection carry many requests without the server
  // closing it.
  server_->set_keep_alive_max_count(1'000'000);
  server_->set_tcp_nodelay(true);
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
  int listener = -1;
  // This callback is where the listening socket's descriptor becomes visible; it is kept so the
  // backlog can be widened after binding.
  server_->set_socket_options([&listener](int fd) {
    httplib::default_socket_options(fd);
    listener = fd;
  });
  // Picks a free port on loopback and returns it, or a negative number on failure.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) {
    throw std::runtime_error("fakesync: cannot bind a port on 127.0.0.1");
  }
  // The library listens with a tiny backlog; a test may connect hundreds of clients at once.
  ::listen(listener, 1024);
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  // Accepting runs on its own thread so the constructor can return to the test.
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the listener runs, so the destructor must not race it.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// stop makes listen_after_bind return, after which the listener thread can be joined.
Service::~Service() {
  server_->stop();
  listener_.join();
}

void Service::Put(std::string_view relative, std::string_view content) const {
  testsupport::WriteFile(root_ / relative, content);
}

void Service::Inject(std::string path, std::vector<Answer> answers, std::string method) {
  const std::lock_guard lock(mutex_);
  // Keyed by (method, path); an empty method is the fallback nextAnswer consults for either
  // method. Injecting again resets the answer index to 0.
  scripts_[{std::move(method), std::move(path)}] = Script{std::move(answers), 0};
}

void Service::ClearFaults() {
  const std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<Request> Service::Log() const {
  const std::lock_guard lock(mutex_);
  return log_;
}

void Service::ClearLog() {
  const std::lock_guard lock(mutex_);
  log_.clear();
}

int Service::Count(std::string_view method, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  int count = 0;
  for (const Request& request : log_) {
    // An empty path counts every request with that method.
    count += request.method == method && (path.empty() || request.path == path) ? 1 : 0;
  }
  return count;
}

int Service::MaxInFlight() const {
  const std::lock_guard lock(mutex_);
  return max_in_flight_;
}

Answer Service::nextAnswer(const std::string& method, const std::string& path) {
  const std::lock_guard lock(mutex_);
  // Logging and the in-flight count happen before the script lookup, so requests that are dropped
  // or get 404 are still logged and counted.
  log_.push_back({method, path});
  max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
  auto script = scripts_.find({method, path});
  if (script == scripts_.end()) {
    // A script for the exact method wins over one for both methods.
    script = scripts_.find({"", path});
  }
  // With no script, or an empty answer list, the default Answer serves the file normally.
  if (script == scripts_.end() || script->second.answers.empty()) {
    return {};
  }
  Script& found = script->second;
  // next is clamped to the last answer, which then repeats: answers {503, 0} give 503, then the
  // file on every later request.
  const Answer answer = found.answers[std::min(found.next, found.answers.size() - 1)];
  ++found.next;
  return answer;
}

void Service::handle(const httplib::Request& request, httplib::Response& response) {
  const Answer answer = nextAnswer(request.method, request.path);
  // Decrements in_flight_ when handle returns by any path, drop and 404 included.
  struct Leave {
    Service& service;
    ~Leave() {
      const std::lock_guard lock(service.mutex_);
      --service.in_flight_;
    }
  } leave{*this};
  if (answer.delay.count() > 0) {
    std::this_thread::sleep_for(answer.delay);
  }
  // The connection is shut both ways, so the client receives no status line at all.
  if (answer.drop) {
    shutdownConnection(request.remote_port, SHUT_RDWR);
    return;
  }
  // Scripted headers are set first and so appear on status answers too.
  for (const auto& [name, value] : answer.headers) {
    response.set_header(name, value);
  }
  if (answer.status != 0) {
    response.status = answer.status;
    response.set_content("status " + std::to_string(answer.status) + "\n", "text/plain");
    return;
  }
  const auto path = servedPath(root_, request.path);
  // Missing files, directories and paths that climb out of root all get 404.
  if (!path || !std::filesystem::is_regular_file(*path)) {
    response.status = 404;
    response.set_content("404 page not found\n", "text/plain");
    return;
  }
  // The file is read at request time, so a Put between requests changes what is served.
  serveBody(request, response, testsupport::ReadFile(*path), answer.body);
}

// The server does not expose its connections, so the one from `remote_port` is
// found among the process's sockets by its two ports.
void Service::shutdownConnection(int remote_port, int how) const {
  // Scans every open descriptor of the process; each fd number is parsed from its directory entry
  // name.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    // Keeps only IPv4 sockets bound to the server's port, which covers the listener and each
    // accepted connection.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port_) {
      continue;
    }
    length = sizeof peer;
    // The peer port picks the one connection; the listener has no peer, so getpeername fails for
    // it.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        ntohs(peer.sin_port) == remote_port) {
      shutdown(fd, how);
    }
  }
}

}  // namespace fakesync
