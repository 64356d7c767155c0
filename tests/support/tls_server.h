/*
 * Construction runs in a fixed order: an EC P-256 key and a self-signed certificate, then the PEM
 * file, the TLS context, the listening socket, and last the serving thread, so the thread never
 * sees a half-built server. The thread and the test share only stop_, which the destructor sets
 * before joining, and answers_ and requests_, which mutex_ guards so that Set and Requests can be
 * called while requests are being served. Set a path's answer before the client asks for it; an
 * unknown path gets 404 with the body "Not here".
 */
#pragma once
// A small HTTPS server on the loopback interface for tests of the download layer. It makes
// its own self-signed certificate (for the names it is given), writes it to a file that the
// client can trust, and answers each request from a table of paths on a thread of its own,
// one connection at a time. Nothing leaves the machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A listening TCP socket on 127.0.0.1 with a free port.
inline int ListenLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname below reads back the one it chose, which
  // is returned through port in host byte order.
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Up to 16 connections can wait here, completed but not yet accepted; SilentServer relies on
  // this queue, since it never accepts.
  listen(fd, 16);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// A port that accepts connections (the kernel completes them) and never says a word.
class SilentServer {
 public:
  // The socket listens from construction, so a client's connect succeeds at once, but with no
  // accept and no reply every read on the client side waits for data that never comes.
  SilentServer() { fd_ = ListenLoopback(&port_); }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TlsServer {
 public:
  struct Answer {
    // With the defaults, Answer() alone is a 200 with an empty body and no Location header;
    // Answer(302, {}, url) gives a redirect.
    Answer(int status = 200, std::string body = {}, std::string location = {})
        : status(status), body(std::move(body)), location(std::move(location)) {}
    int status;
    std::string body;
    std::string location;  // a Location header when not empty
  };

  // `subjectAltNames` in OpenSSL's form, e.g. "DNS:localhost,IP:127.0.0.1".
  TlsServer(const std::filesystem::path& folder,
            const std::string& subjectAltNames = "DNS:localhost,IP:127.0.0.1") {
    signal(SIGPIPE, SIG_IGN);  // a client that stops reading must not end the test program
    MakeCertificate(subjectAltNames);
    // The object's address in the file name stops two servers that are alive at the same time in
    // one folder from writing the same file.
    caFile_ = (folder / ("server_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pem")).string();
    FILE* file = std::fopen(caFile_.c_str(), "w");
    PEM_write_X509(file, certificate_);
    std::fclose(file);
    // The context holds the certificate and key, so every SSL object made per connection in Serve
    // presents this one certificate.
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certificate_);
    SSL_CTX_use_PrivateKey(context_, key_);
    fd_ = ListenLoopback(&port_);
    // The thread starts last, after fd_ and context_ are set, because Serve uses both from its
    // first pass.
    thread_ = std::thread([this] { Serve(); });
  }

  ~TlsServer() {
    // Serve checks stop_ once per pass and its poll waits at most 20 ms, so the join returns after
    // at most one idle pass, or once any connection being served finishes.
    stop_ = true;
    thread_.join();
    // The socket, context, certificate and key are freed only after the join, because the serving
    // thread uses them until it returns.
    close(fd_);
    SSL_CTX_free(context_);
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }

  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // A later Set for the same path replaces the earlier answer; requests already answered keep what
  // they got.
  void Set(const std::string& path, const Answer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = answer;
  }

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request heads received so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void MakeCertificate(const std::string& names) {
    key_ = EVP_EC_gen("P-256");
    certificate_ = X509_new();
    // The value 2 means X.509 v3, the version that carries the extensions added below.
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    // Valid from an hour before now to a day after.
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
    X509_set_pubkey(certificate_, key_);
    X509_NAME* name = X509_get_subject_name(certificate_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("lunedra test"), -1, -1, 0);
    // Issuer equals subject and the signature below uses the certificate's own key, so the
    // certificate is self-signed; CA:TRUE lets a client load it from caFile as its own trust
    // anchor.
    X509_set_issuer_name(certificate_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, certificate_, certificate_, nullptr, nullptr, 0);
    for (const auto& [id, value] : {std::pair<int, std::string>{NID_subject_alt_name, names},
                                    {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, id, value.c_str());
      X509_add_ext(certificate_, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(certificate_, key_, EVP_sha256());
  }

  void Serve() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      // Waiting at most 20 ms at a time lets the loop see stop_ soon after the destructor sets it,
      // even when no client connects.
      if (poll(&waiting, 1, 20) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Two-second receive and send limits keep a client that stalls mid-handshake or mid-request
      // from holding the only serving thread.
      timeval limit{2, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      // A failed handshake skips the answer but still goes through shutdown, free and close.
      if (SSL_accept(ssl) == 1) Answer1(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      close(client);
      // OpenSSL keeps failures in a per-thread queue; clearing it keeps one bad connection's
      // errors from showing up on the next.
      ERR_clear_error();
    }
  }

  void Answer1(SSL* ssl) {
    std::string head;
    char chunk[1024];
    // Reads until the blank line that ends the head, or until 64 KiB; a request body is never
    // read. A failed read returns with nothing recorded and no reply sent.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) return;
      head.append(chunk, size_t(n));
    }
    // For a head that begins "GET /file?x=1 HTTP/1.1", start is 4 and the path is "/file?x=1",
    // query included, so Set must be given the same full string.
    const size_t start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    Answer answer{404, "Not here"};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The head is recorded even when the path is unknown and the 404 is sent.
      requests_.push_back(head);
      const auto found = answers_.find(path);
      if (found != answers_.end()) answer = found->second;
    }
    // The reason phrase is the word Answer for every status; Connection: close matches the single
    // answer per connection.
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" +
                        "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" +
                        "Connection: close\r\n";
    if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
    reply += "\r\n" + answer.body;
    // The whole reply goes out in one write, after which Serve shuts the connection down.
    SSL_write(ssl, reply.data(), int(reply.size()));
  }

  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
  SSL_CTX* context_ = nullptr;
  std::string caFile_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  // Keyed by the exact request path as Answer1 parses it.
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};
