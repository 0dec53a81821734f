// HTTPS: with a certificate and key the port speaks TLS only, the login cookie gains Secure,
// old protocol versions are refused, and the redirect port sends plain HTTP to HTTPS.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;
namespace ssl = boost::asio::ssl;

namespace {

// Runs the server as a child process with a freshly made certificate and checks it from outside,
// through an HTTP client, raw sockets and OpenSSL handshakes. Certificate and key are built in
// memory, turned into PEM text and written to a temporary directory before the server starts,
// since it is given their paths in its environment. Three tests share one running server through a
// function-local static; the shutdown test starts its own because it stops it, and the
// bad-configuration test expects processes that exit by themselves.
std::string pemOf(int (*write)(BIO*, void*), void* obj) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get(), obj);
    char* data = nullptr;
    // The pointer refers to memory the BIO still owns and comes with a length, so the bytes are
    // copied into the string before the BIO is freed on return.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// A self-signed certificate for localhost and 127.0.0.1 with its key, as PEM files in `dir`.
void makeCertificate(const fs::path& dir) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509* x = cert.get();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows the
    // extension added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Validity starts a minute in the past, so a check made in the same second as the creation
    // cannot find the certificate not yet valid. It ends an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, and the key that signs below is the one the
    // certificate carries, which makes it self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(x, san, -1);
    // X509_add_ext stores its own copy, so the extension built here still has to be freed.
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it.
    X509_sign(x, key.get(), EVP_sha256());
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the function returns.
    std::ofstream(dir / "cert.pem")
        << pemOf([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, x);
    std::ofstream(dir / "key.pem") << pemOf(
        [](BIO* b, void* k) {
            // No cipher and no passphrase callback are passed, so the key is written unencrypted
            // and can be loaded without a prompt.
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0,
                                            nullptr, nullptr);
        },
        key.get());
}

// Owns the directory, the redirect port and the process. The member initialisers run before the
// constructor body, so the directory and the port exist when the certificate is written and the
// environment is put together.
struct TlsServer {
    fs::path dir = MakeTempDir();
    int redirectPort = FreePort();
    std::unique_ptr<ServerProcess> server;
    TlsServer() {
        makeCertificate(dir);
        server = ServerProcess::Start({{"TLS_CERT_FILE", (dir / "cert.pem").string()},
                                       {"TLS_KEY_FILE", (dir / "key.pem").string()},
                                       {"HTTP_REDIRECT_PORT", std::to_string(redirectPort)}},
                                      dir);
    }
    ~TlsServer() {
        // Members are destroyed only after this body, so the process object is dropped by hand
        // before its directory is deleted.
        server.reset();
        fs::remove_all(dir);
    }
    HttpClient client() const {
        HttpClient c(server->port());
        // No authority vouches for a self-signed certificate, so the client is given that same
        // certificate to trust.
        c.trustedCertFile = (dir / "cert.pem").string();
        return c;
    }
};

TlsServer& Shared() {
    // Built on first use and kept until the program exits, so tests that call this must leave the
    // server running.
    static TlsServer s;
    return s;
}

// The protocol and suite a client limited to `maxVersion` gets, or the handshake's error.
std::string handshake(int port, int maxVersion) {
    boost::asio::io_context ioc;
    ssl::context ctx(ssl::context::tls_client);
    // Zero removes the lower bound, leaving the maximum set next as the only limit on the version
    // offered.
    SSL_CTX_set_min_proto_version(ctx.native_handle(), 0);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), maxVersion);
    // Lets this client offer what OpenSSL would otherwise refuse to send at all.
    SSL_CTX_set_security_level(ctx.native_handle(), 0);
    // This list governs TLS 1.2 and older; TLS 1.3 suites are configured separately and keep their
    // defaults.
    SSL_CTX_set_cipher_list(ctx.native_handle(), "ALL:@SECLEVEL=0");
    boost::beast::ssl_stream<boost::beast::tcp_stream> s(ioc, ctx);
    boost::beast::get_lowest_layer(s).expires_after(std::chrono::seconds(10));
    // This overload throws when it cannot connect, so a dead port fails the test instead of
    // passing as "refused". Only an error in the handshake itself yields that word.
    boost::beast::get_lowest_layer(s).connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    boost::beast::error_code ec;
    s.handshake(ssl::stream_base::client, ec);
    if (ec) return "refused";
    return std::string(SSL_get_version(s.native_handle())) + " " +
           SSL_get_cipher_name(s.native_handle());
}

}  // namespace

TEST(Tls, LoginOverHttpsGivesASecureCookie) {
    auto& s = Shared();
    EXPECT_NE(s.server->Log().find("[INFO] Kavaro Server listening on https://localhost:" +
                                   std::to_string(s.server->port())),
              std::string::npos);
    auto c = s.client();
    auto r = c.Login("admin", kAdminPassword);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string cookie = r.header("set-cookie");
    for (const char* attr : {"; Path=/", "; HttpOnly", "; SameSite=Lax", "; Secure"})
        EXPECT_NE(cookie.find(attr), std::string::npos) << attr << " in " << cookie;
    EXPECT_EQ(c.Get("/api/admin/users").status, 200);
    // The reply to the logout sets the cookie again, and that header has to carry Secure as well.
    auto out = c.Request("POST", "/api/auth/logout");
    EXPECT_NE(out.header("set-cookie").find("; Secure"), std::string::npos)
        << out.header("set-cookie");

    // Over plain HTTP the cookie cannot carry Secure: the browser would never send it back.
    auto plain = HttpClient(SharedServer().port()).Login("admin", kAdminPassword);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("set-cookie").find("Secure"), std::string::npos);
}

TEST(Tls, OnlyTls12AndNewerAndNoPlainHttpOnThePort) {
    auto& s = Shared();
    const std::string tls13 = handshake(s.server->port(), TLS1_3_VERSION);
    EXPECT_EQ(tls13.rfind("TLSv1.3 ", 0), 0u) << tls13;
    const std::string tls12 = handshake(s.server->port(), TLS1_2_VERSION);
    // The client offers every suite, so the result reflects what the server accepts: for TLS 1.2,
    // ephemeral key exchange with an AES-GCM type of cipher. Searching from position 0 makes this
    // a prefix test.
    EXPECT_EQ(tls12.rfind("TLSv1.2 ECDHE-", 0), 0u) << tls12;
    EXPECT_NE(tls12.find("GCM"), std::string::npos) << tls12;
    EXPECT_EQ(handshake(s.server->port(), TLS1_1_VERSION), "refused");
    EXPECT_EQ(handshake(s.server->port(), TLS1_VERSION), "refused");
    const std::string raw = RawExchange(s.server->port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(raw.find("HTTP/1.1 200"), std::string::npos) << raw;
}

TEST(Tls, ThePlainPortRedirectsToHttps) {
    auto& s = Shared();
    const std::string port = std::to_string(s.server->port());
    struct Case {
        std::string host, target, location;
    } cases[] = {
        {"sekolah.local", "/siswa?ujian=3", "https://sekolah.local:" + port + "/siswa?ujian=3"},
        {"192.168.1.10:80", "/", "https://192.168.1.10:" + port + "/"},
        {"[fe80::1]:80", "/admin", "https://[fe80::1]:" + port + "/admin"},
    };
    for (const auto& tc : cases) {
        // Sent as a POST because 307 tells the client to repeat the same method and body at the
        // new address.
        const std::string raw =
            RawExchange(s.redirectPort, "POST " + tc.target + " HTTP/1.1\r\nHost: " + tc.host +
                                            "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(raw.rfind("HTTP/1.1 307", 0), 0u) << raw;
        EXPECT_NE(raw.find("\r\nLocation: " + tc.location + "\r\n"), std::string::npos) << raw;
    }
    // Nothing but a host name or address ends up in the Location header.
    for (const std::string bad : {"evil.example/x", "a b", "[::1", ""}) {
        const std::string raw =
            RawExchange(s.redirectPort, "GET / HTTP/1.1\r\nHost: " + bad + "\r\n\r\n");
        EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << bad << ": " << raw;
    }
}

TEST(Tls, AStopClosesIdleConnectionsAndHalfDoneHandshakes) {
    TlsServer s;
    boost::asio::io_context ioc;
    ssl::context ctx(ssl::context::tls_client);
    // Stays in scope, and so connected, until the end of the test: the server has to end this
    // session itself while stopping.
    boost::beast::ssl_stream<boost::beast::tcp_stream> idle(ioc, ctx);
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(s.server->port()));
    boost::beast::get_lowest_layer(idle).connect(at);
    idle.handshake(ssl::stream_base::client);
    boost::beast::tcp_stream silent(ioc);  // connects and never says anything
    silent.connect(at);
    // The clock starts once both connections are open, so only the shutdown counts towards the
    // four seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.server->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_NE(s.server->Log().find("[INFO] Kavaro server exited cleanly."), std::string::npos);
}

TEST(Tls, AKeyThatDoesNotFitStopsTheStart) {
    const fs::path dir = MakeTempDir(), other = MakeTempDir();
    makeCertificate(dir);
    makeCertificate(other);
    // In turn: a valid certificate with the key of another pair, a certificate path that does not
    // exist beside a good key, and a certificate with no key setting at all. Each must end with
    // its own message, so the log tells which setting is wrong.
    struct Case {
        std::map<std::string, std::string> env;
        std::string message;
    } cases[] = {
        {{{"TLS_CERT_FILE", (dir / "cert.pem").string()},
          {"TLS_KEY_FILE", (other / "key.pem").string()}},
         "[FATAL] HTTP server error: tls: cannot use the private key"},
        {{{"TLS_CERT_FILE", (dir / "missing.pem").string()},
          {"TLS_KEY_FILE", (dir / "key.pem").string()}},
         "[FATAL] HTTP server error: tls: cannot use the certificate"},
        {{{"TLS_CERT_FILE", (dir / "cert.pem").string()}},
         "[FATAL] TLS_CERT_FILE and TLS_KEY_FILE go together"},
    };
    for (const auto& tc : cases) {
        auto p = ServerProcess::Spawn(tc.env, dir, FreePort());
        // The process has to end by itself with status 1, and its log is read only after that.
        EXPECT_EQ(p->Wait(30000), 1) << tc.message;
        EXPECT_NE(p->Log().find(tc.message), std::string::npos) << p->Log();
    }
    fs::remove_all(dir);
    fs::remove_all(other);
}
