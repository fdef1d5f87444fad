// The subscription server of the tools, spoken to over a real socket: the
// container layout, the query script, the data file and its faults,
// proxies, and stopping with busy connections.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container_writer.h"
#include "subscription_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Response {
    int status = 0;                              // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    long long contentLength = -1;
    std::string body;
};

// A plain HTTP/1.1 client on one blocking connection, with a five second
// limit on every wait.
class Client {
  public:
    explicit Client(uint16_t port) {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        setTimeout(30000);
    }
    ~Client() {
#ifdef _WIN32
        closesocket(socket_);
        WSACleanup();
#else
        close(socket_);
#endif
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return connected_; }

    // Sends a GET with the extra header lines and reads the answer, of its
    // body at most maxBody bytes.
    Response get(const std::string &target, const std::string &extraHeaders = "",
                 size_t maxBody = SIZE_MAX) {
        std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: news.example\r\nUser-Agent: reader-test/1.0\r\n" +
                              extraHeaders + "\r\n";
        Response response;
        if (send(socket_, request.data(), static_cast<int>(request.size()), 0) !=
            static_cast<int>(request.size()))
            return response;
        size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!receive()) return response;
        std::string head = pending_.substr(0, end + 2);
        pending_.erase(0, end + 4);
        response.status = atoi(head.substr(9, 3).c_str());
        for (size_t line = head.find("\r\n") + 2; line < head.size();) {
            size_t next = head.find("\r\n", line);
            std::string text = head.substr(line, next - line);
            size_t colon = text.find(':');
            std::string name = text.substr(0, colon);
            for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            response.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
            line = next + 2;
        }
        if (response.headers.count("content-length"))
            response.contentLength = atoll(response.headers["content-length"].c_str());
        size_t want = std::min(static_cast<size_t>(std::max(response.contentLength, 0LL)), maxBody);
        while (pending_.size() < want)
            if (!receive()) break;
        response.body = pending_.substr(0, std::min(want, pending_.size()));
        pending_.erase(0, response.body.size());
        return response;
    }

    // True when the server closes the connection within ms without sending
    // anything more.
    bool closedWithin(int ms) {
        setTimeout(ms);
        char byte;
        bool closed = recv(socket_, &byte, 1, 0) == 0;
        setTimeout(30000);
        return closed;
    }

  private:
    bool receive() {
        char buffer[64 * 1024];
        int n = static_cast<int>(recv(socket_, buffer, sizeof buffer, 0));
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    void setTimeout(int ms) {
#ifdef _WIN32
        DWORD timeout = static_cast<DWORD>(ms);
#else
        timeval timeout{ms / 1000, (ms % 1000) * 1000};
#endif
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout),
                   sizeof timeout);
    }

#ifdef _WIN32
    SOCKET socket_;
#else
    int socket_;
#endif
    bool connected_ = false;
    std::string pending_;
};

void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Some pages of an edition: the line repeated up to size bytes, with a NUL
// inside, as binary editions have.
std::string pages(const std::string &line, size_t size) {
    std::string text;
    while (text.size() < size) text += line;
    text.resize(size);
    text[7] = '\0';
    return text;
}

ServerFaults faultsWith(const std::function<void(ServerFaults &)> &change) {
    ServerFaults faults;
    change(faults);
    return faults;
}

class SubscriptionServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() /
               ("subscription_test_" + std::to_string(random()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "editions" / "old.eif");  // a folder: not an edition
        writeFile(dir_ / "editions" / "2024-05-01.eif", firstEdition_);
        writeFile(dir_ / "editions" / "2024-05-02.EIF", secondEdition_);
        writeFile(dir_ / "editions" / "notes.txt", "not an edition");
        writeFile(dir_ / "update.exe", update_);
        options_.editionsDir = (dir_ / "editions").string();
        options_.accounts = {{"anna", "k1"}, {"bert", ""}};
        options_.updateProgram = (dir_ / "update.exe").string();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void startServer() {
        server_ = std::make_unique<SubscriptionServer>(options_);
        ASSERT_TRUE(server_->start()) << server_->error();
    }
    std::unique_ptr<Client> connect() { return std::make_unique<Client>(server_->port()); }

    // The container of both editions, as the server should pack it.
    std::string bothEditions() const {
        return packContainer({{"2024-05-01", 0, firstEdition_}, {"2024-05-02", 0, secondEdition_}});
    }

    fs::path dir_;
    const std::string firstEdition_ = pages("Front page, first of May.\n", 3000);
    const std::string secondEdition_ = pages("Front page, second of May.\n", 3500);
    const std::string update_ = "MZ our update program";
    ServerOptions options_;
    std::unique_ptr<SubscriptionServer> server_;
};

TEST(ContainerWriter, LayoutOfTwoEntries) {
    std::string container = packContainer({{"ab", 0, "xyz"}, {"up.exe", 1, "12"}});
    const char expected[] =
        "\x02\x00\x00\x00"  // two entries
        "\x26\x00\x00\x00"  // the first: data at 38,
        "\x03\x00\x00\x00"  // 3 bytes,
        "\x00\x00\x00\x00"  // an edition
        "ab\0"
        "\x29\x00\x00\x00"  // the second: data at 41,
        "\x02\x00\x00\x00"  // 2 bytes,
        "\x01\x00\x00\x00"  // an update program
        "up.exe\0"
        "xyz"  // the data
        "12";
    EXPECT_EQ(container, std::string(expected, sizeof expected - 1));
}

TEST_F(SubscriptionServerTest, QueryAnswersByAccount) {
    startServer();
    std::string normalReply = "filecount=2\nfilesize=" + std::to_string(bothEditions().size()) +
                              "\nupdate=0\nupdatesize=0\ndatapath=/data/\n";
    struct Case {
        const char *query;
        int status;
    };
    const Case cases[] = {
        {"user=anna&key=k1&ver=1.0", 200},  // as the reader asks
        {"user=anna&key=k%31", 200},        // %XX is decoded
        {"user=anna&key=k2", 403},          // wrong key
        {"user=anna", 403},                 // no key
        {"user=carl&key=k1", 401},          // unknown user
        {"key=k1", 401},                    // no user
        {"user=bert&key=anything", 200},    // no key on record: any key will do
    };
    auto client = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        Response response = client->get(std::string("/cgi-bin/query?") + c.query);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.contentLength, static_cast<long long>(response.body.size()));
        if (c.status == 200) {
            EXPECT_EQ(response.body, normalReply);
        }
    }
}

TEST_F(SubscriptionServerTest, ReceivedEditionsAreNotSentAgain) {
    startServer();
    auto client = connect();
    const std::string query = "/cgi-bin/query?user=anna&key=k1";
    EXPECT_EQ(client->get(query).body.substr(0, 12), "filecount=2\n");
    EXPECT_EQ(client->get("/data/anna_k1.enp").body, bothEditions());

    Response again = client->get(query);
    EXPECT_EQ(again.body.substr(0, 23), "filecount=0\nfilesize=0\n");
    EXPECT_EQ(client->get("/data/anna_k1.enp").status, 404);  // nothing prepared
    EXPECT_EQ(client->get(query + "&force=1").body.substr(0, 12), "filecount=2\n");

    writeFile(dir_ / "editions" / "2024-05-02.EIF", secondEdition_ + "late news\n");
    EXPECT_EQ(client->get(query).body.substr(0, 12), "filecount=1\n");

    std::string withUpdate = client->get(query + "&wantupdate=1").body;
    EXPECT_NE(withUpdate.find("filecount=2\n"), std::string::npos) << withUpdate;
    EXPECT_NE(withUpdate.find("\nupdate=1\nupdatesize=" + std::to_string(update_.size()) + "\n"),
              std::string::npos)
        << withUpdate;
    std::string container = client->get("/data/anna_k1.enp").body;
    EXPECT_EQ(container, packContainer({{"2024-05-02", 0, secondEdition_ + "late news\n"},
                                        {"update.exe", 1, update_}}));

    server_->resetDeliveries();
    EXPECT_EQ(client->get(query).body.substr(0, 12), "filecount=2\n");
}

TEST_F(SubscriptionServerTest, DataFileAndItsFaults) {
    startServer();
    const std::string whole = bothEditions();
    struct Case {
        const char *what;
        ServerFaults faults;
        int status;
        std::string body;
        long long minimumMs;
    };
    const Case cases[] = {
        {"as it is", ServerFaults(), 200, whole, 0},
        {"cut", faultsWith([](ServerFaults &f) { f.bodySizeDelta = -10; }), 200,
         whole.substr(0, whole.size() - 10), 0},
        {"padded", faultsWith([](ServerFaults &f) { f.bodySizeDelta = 5; }), 200,
         whole + std::string(5, '\0'), 0},
        {"another container",
         faultsWith([](ServerFaults &f) { f.containerOverride = "not a container"; }), 200,
         "not a container", 0},
        {"trickled", faultsWith([](ServerFaults &f) {
             f.trickleBytes = 2000;
             f.trickleDelayMs = 40;
         }),
         200, whole, 3 * 40},  // four pieces, a pause before each
        {"refused", faultsWith([](ServerFaults &f) { f.dataStatus = 503; }), 503,
         "503 Service Unavailable\n", 0},
    };
    auto client = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server_->setFaults(c.faults);
        ASSERT_EQ(client->get("/cgi-bin/query?user=anna&key=k1&force=1").status, 200);
        Clock::time_point start = Clock::now();
        Response response = client->get("/data/anna_k1.enp");
        EXPECT_GE(msSince(start), c.minimumMs);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.contentLength, static_cast<long long>(c.body.size()));
        EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes";
    }
}

TEST_F(SubscriptionServerTest, QueryFaults) {
    startServer();
    struct Case {
        const char *what;
        ServerFaults faults;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"refused", faultsWith([](ServerFaults &f) { f.queryStatus = 503; }), 503,
         "503 Service Unavailable\n"},
        {"garbage", faultsWith([](ServerFaults &f) { f.garbageReply = true; }), 200,
         "<html>Service unavailable</html>\n"},
        {"replaced", faultsWith([](ServerFaults &f) { f.replyOverride = "filecount=x\n"; }), 200,
         "filecount=x\n"},
        {"size announced wrong", faultsWith([](ServerFaults &f) { f.announcedSizeDelta = 7; }), 200,
         "filecount=2\nfilesize=" + std::to_string(bothEditions().size() + 7) +
             "\nupdate=0\nupdatesize=0\ndatapath=/data/\n"},
    };
    auto client = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server_->setFaults(c.faults);
        Response response = client->get("/cgi-bin/query?user=anna&key=k1");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(SubscriptionServerTest, AbsoluteFormAndOtherPaths) {
    options_.dataPath = "/files";  // the client adds the "/"
    startServer();
    auto client = connect();
    EXPECT_EQ(client->get("http://news.example:8080/cgi-bin/query?user=bert&key=a+b%2Fc").status,
              200);
    EXPECT_EQ(client->get("http://news.example:8080/files/bert_a+b%2Fc.enp").body, bothEditions());
    EXPECT_EQ(client->get("/files/bert_other.enp").status, 404);
    EXPECT_EQ(client->get("/files/carl_k1.enp").status, 401);
    EXPECT_EQ(client->get("/cgi-bin/other").status, 404);

    std::vector<ReceivedRequest> seen = server_->requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].target, "http://news.example:8080/cgi-bin/query?user=bert&key=a+b%2Fc");
    EXPECT_EQ(seen[0].path, "/cgi-bin/query");
    EXPECT_EQ(seen[0].query, "user=bert&key=a+b%2Fc");
    EXPECT_EQ(seen[0].userAgent, "reader-test/1.0");
    EXPECT_EQ(seen[1].path, "/files/bert_a+b/c.enp");
    EXPECT_EQ(seen[3].status, 401);
    server_->clearRequests();
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SubscriptionServerTest, ProxyWantsCredentials) {
    options_.proxyCredentials = "reader:s3cret";
    startServer();
    struct Case {
        const char *header;
        int status;
    };
    const Case cases[] = {
        {"", 407},
        {"Proxy-Authorization: Basic cmVhZGVyOndyb25n\r\n", 407},  // reader:wrong
        {"Proxy-Authorization: Basic cmVhZGVyOnMzY3JldA==\r\n", 200},
        {"proxy-authorization: basic cmVhZGVyOnMzY3JldA==\r\n", 200},
    };
    auto client = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        Response response =
            client->get("http://news.example/cgi-bin/query?user=anna&key=k1", c.header);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 407) {
            EXPECT_EQ(response.headers["proxy-authenticate"], "Basic realm=\"subscription\"");
        }
    }
}

TEST_F(SubscriptionServerTest, ProxyFaultCountsDown) {
    startServer();
    server_->setFaults(faultsWith([](ServerFaults &f) { f.proxyAuthRequired = 2; }));
    auto client = connect();
    for (int expected : {407, 407, 200, 200})
        EXPECT_EQ(client->get("/cgi-bin/query?user=anna&key=k1").status, expected);
}

TEST_F(SubscriptionServerTest, StopEndsStalledTricklingAndIdleConnections) {
    startServer();
    auto idle = connect();
    EXPECT_EQ(idle->get("/cgi-bin/query?user=anna&key=k1").status, 200);

    auto stalled = connect();
    server_->setFaults(faultsWith([](ServerFaults &f) { f.stallAfter = 100; }));
    Response stall = stalled->get("/data/anna_k1.enp", "", 100);
    EXPECT_EQ(stall.contentLength, static_cast<long long>(bothEditions().size()));
    EXPECT_EQ(stall.body, bothEditions().substr(0, 100));

    auto trickling = connect();
    server_->setFaults(faultsWith([](ServerFaults &f) {
        f.trickleBytes = 10;
        f.trickleDelayMs = 60000;  // a stop that waited for this pause would show
    }));
    EXPECT_EQ(trickling->get("/data/anna_k1.enp", "", 0).status, 200);

    EXPECT_FALSE(stalled->closedWithin(300));  // held open, nothing more comes
    server_->setFaults(ServerFaults());
    EXPECT_EQ(connect()->get("/cgi-bin/query?user=anna&key=k1").body.substr(0, 12),
              "filecount=2\n");  // the stalled delivery does not count

    Clock::time_point start = Clock::now();
    server_->stop();
    EXPECT_LT(msSince(start), 30000);
    EXPECT_TRUE(idle->closedWithin(30000));
    EXPECT_TRUE(stalled->closedWithin(30000));
    EXPECT_TRUE(trickling->closedWithin(30000));
}

}  // namespace
