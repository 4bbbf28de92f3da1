// The loopback server of the download benchmark. It serves every path below
// /small/ as the same 4 KiB body and every path below /large/ as the same
// 50 MiB body, straight from memory, with a Last-Modified date and answers 304
// to a later If-Modified-Since, so conditional reruns of other tools skip
// bodies as well. It prints its port and serves until it is killed.
//
// Usage: download_server [threads]

#include <sys/socket.h>
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <httplib.h>

namespace {

constexpr size_t kSmallSize = 4 * 1024;
constexpr size_t kLargeSize = 50 * 1024 * 1024;
constexpr size_t kChunk = 1024 * 1024;
constexpr int kBacklog = 4096;
constexpr const char* kLastModified = "Mon, 01 Jan 2024 00:00:00 GMT";

std::string pattern(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    body[i] = static_cast<char>('a' + i % 26);
  }
  return body;
}

time_t parseHttpDate(const std::string& text) {
  tm parsed{};
  if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed) == nullptr) {
    return -1;
  }
  return timegm(&parsed);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const size_t threads = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1200;
  static const std::string small = pattern(kSmallSize);
  static const std::string large = pattern(kLargeSize);
  const time_t last_modified = parseHttpDate(kLastModified);

  httplib::Server server;
  // Every keep-alive connection holds a thread, so the pool must be larger than
  // the most connections a client opens.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_keep_alive_max_count(1'000'000);
  server.set_tcp_nodelay(true);
  int listener = -1;
  server.set_socket_options([&listener](int fd) {
    listener = fd;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  server.Get(R"(/(small|large)/.+)", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Last-Modified", kLastModified);
    if (request.has_header("If-Modified-Since") &&
        parseHttpDate(request.get_header_value("If-Modified-Since")) >= last_modified) {
      response.status = 304;
      return;
    }
    const std::string& body = request.matches[1] == "small" ? small : large;
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [&body](size_t offset, size_t length, httplib::DataSink& sink) {
                                    return sink.write(body.data() + offset, std::min(length, kChunk));
                                  });
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "download_server: cannot bind 127.0.0.1\n");
    return 1;
  }
  // The library listens with a tiny backlog; hundreds of clients connect at once.
  listen(listener, kBacklog);
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
