#include "util/hash.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <openssl/evp.h>

namespace util {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// One running digest of OpenSSL's EVP interface.
class EvpDigest {
 public:
  explicit EvpDigest(const EVP_MD* algorithm) : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_.get(), algorithm, nullptr) != 1) {
      throw std::bad_alloc();  // the default digests fail to start only when memory runs out
    }
  }

  void Update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }

  template <class Digest>
  Digest Finish() {
    Digest digest{};
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), nullptr);
    return digest;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

core::Error systemError(std::string_view operation, std::string_view name, int err) {
  return core::errorf("{} {}: {}", operation, name, std::strerror(err));
}

// Feeds the rest of an open file to the digest; `name` names it in errors.
core::Status digestFile(std::FILE* file, std::string_view name, EvpDigest& digest) {
  std::vector<char> buffer(kChunkSize);
  while (true) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    digest.Update(buffer.data(), count);
    if (count < buffer.size()) {
      if (std::ferror(file) != 0) {
        return std::unexpected(systemError("read", name, errno));
      }
      return {};
    }
  }
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

template <class Digest>
core::Result<Digest> digestPath(const EVP_MD* algorithm, const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return std::unexpected(systemError("open", path.string(), errno));
  }
  EvpDigest digest(algorithm);
  if (auto read = digestFile(file.get(), path.string(), digest); !read) {
    return std::unexpected(read.error());
  }
  return digest.Finish<Digest>();
}

}  // namespace

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

core::Result<Md5Digest> ComputeMd5(const std::filesystem::path& path) {
  return digestPath<Md5Digest>(EVP_md5(), path);
}

core::Result<Md5Digest> ComputeMd5FromFile(std::FILE* file) {
  if (file == nullptr) {
    return core::fail("unable to compute MD5, file is nil");
  }
  EvpDigest digest(EVP_md5());
  if (auto read = digestFile(file, "file", digest); !read) {
    return std::unexpected(read.error());
  }
  return digest.Finish<Md5Digest>();
}

core::Result<Sha256Digest> ComputeSha256(const std::filesystem::path& path) {
  return digestPath<Sha256Digest>(EVP_sha256(), path);
}

core::Result<Sha256Digest> ComputeSha256Stream(std::istream& stream) {
  Sha256Hasher hasher;
  std::vector<char> buffer(kChunkSize);
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.Update(std::string_view(buffer.data(), static_cast<std::size_t>(stream.gcount())));
  }
  if (stream.bad()) {
    return core::fail("read error while computing SHA-256");
  }
  return hasher.Finish();
}

struct Sha256Hasher::State {
  EvpDigest digest{EVP_sha256()};
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(std::string_view bytes) {
  state_->digest.Update(bytes.data(), bytes.size());
}

Sha256Digest Sha256Hasher::Finish() {
  return state_->digest.Finish<Sha256Digest>();
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256Hasher hasher;
  hasher.Update(bytes);
  return Hex(hasher.Finish());
}

}  // namespace util
