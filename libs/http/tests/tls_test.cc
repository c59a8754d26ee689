/*
 * Checks that the client refuses a server whose certificate it does not trust or whose certificate
 * names another host, and gets its answer when both are right. TlsServer makes a self-signed
 * certificate, writes it to a PEM file and answers on a loopback port from a thread of its own;
 * agent() builds a client that takes such a file as its CA. The server's key, certificate, context
 * and listener are ready before its thread starts, and the thread is joined before they go.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "http/agent.h"
#include "loopback.h"
#include "testsupport/temp_folder.h"

namespace {

// These deleters let unique_ptr own OpenSSL's objects, which must go back through their own free
// functions.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct ContextFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate stands as both issuer and subject, since it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// An HTTPS server on 127.0.0.1 with a self-signed certificate made for this
// run, naming `subject_alt_name`. Counts the handshakes that succeeded.
class TlsServer {
 public:
  explicit TlsServer(const char* subject_alt_name) {
    key_.reset(EVP_EC_gen("P-256"));
    cert_.reset(X509_new());
    X509* cert = cert_.get();
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, in seconds around the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key_.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("quennith test"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Marks the certificate as an authority, as it serves as its own CA in the client's file.
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_alt_name, subject_alt_name);
    // Signed last: the signature covers every field set above, and a later change would break it.
    X509_sign(cert, key_.get(), EVP_sha256());

    ca_file_ = folder_ / "ca.pem";
    FILE* out = std::fopen(ca_file_.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);

    context_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(context_.get(), cert);
    SSL_CTX_use_PrivateKey(context_.get(), key_.get());

    // OpenSSL writes to its socket with write(2): a client that hung up
    // after refusing the certificate must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const http_tests::LoopbackListener listener = http_tests::listen_on_loopback(16);
    listener_ = listener.fd;
    port_ = listener.port();
    // Started last, because serve() uses the context and the listener from its first turn.
    thread_ = std::thread([this] { serve(); });
  }

  ~TlsServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above makes a blocked accept() fail, which ends serve(). The descriptor is
    // closed only after the join, so its number cannot be reused while the thread may still accept
    // on it.
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string ca_file() const { return ca_file_.string(); }
  int handshakes() const { return handshakes_; }

 private:
  // Takes one connection at a time. A failed handshake only closes that connection, and the loop
  // goes on to the next.
  void serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
      // SSL_set_fd leaves the descriptor with its caller, so freeing the SSL does not close it and
      // each turn does so itself.
      SSL_set_fd(ssl.get(), fd);
      if (SSL_accept(ssl.get()) == 1) {
        ++handshakes_;
        std::string request;
        char buffer[4096];
        int n;
        // The request may come in several reads; the blank line ends its head, and a closed or
        // failed connection ends the loop without it.
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
          request.append(buffer, n);
        }
        if (request.find("\r\n\r\n") != std::string::npos) {
          const char answer[] =
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
          // One less than the array, to leave out the terminating NUL; the two bytes of "ok" match
          // the Content-Length.
          SSL_write(ssl.get(), answer, sizeof answer - 1);
          SSL_shutdown(ssl.get());
        }
      }
      ::close(fd);
    }
  }

  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  std::unique_ptr<X509, CertFree> cert_;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  testsupport::TempFolder folder_{"http-tls"};
  std::filesystem::path ca_file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

http::Agent agent(std::string ca_file) {
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  options.ca_file = std::move(ca_file);
  return http::Agent(options);
}

TEST(Tls, AnUntrustedCertificateIsRefused) {
  // The certificate names the address dialled, so a refusal cannot come from a wrong name.
  TlsServer server("IP:127.0.0.1");
  http::Request r;
  r.url = server.url();
  auto answer = agent("").send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, http::ErrorKind::TlsFailed) << answer.error().message;
}

TEST(Tls, ATrustedCertificateMustNameTheHost) {
  struct Case {
    const char* names;
    bool accepted;
  } cases[] = {{"IP:127.0.0.1", true}, {"DNS:other.test", false}};
  for (const Case& c : cases) {
    TlsServer server(c.names);
    http::Request r;
    r.url = server.url();
    auto answer = agent(server.ca_file()).send(r);
    if (c.accepted) {
      ASSERT_TRUE(answer.has_value()) << answer.error().message;
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "ok");
    } else {
      ASSERT_FALSE(answer.has_value()) << c.names;
      EXPECT_EQ(answer.error().kind, http::ErrorKind::TlsFailed) << answer.error().message;
    }
  }
}

}  // namespace
