// The most a program that waits for each reply before it opens the next connection can reach under Wine: a bare
// blocking Winsock loop that sends each request body on a new connection (socket, connect, send, receive to the end,
// close), with no time limits, no window and no log.
//   bare_winsock <host> <port> <bodies folder> <count>
// The host is looked up and every request body read before the clock starts. Prints "seconds=<s>" and "failures=<n>".

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool post(const sockaddr* address, int addressLength, const std::string& request)
{
    const SOCKET connection = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET)
        return false;
    bool answered = connect(connection, address, addressLength) == 0;
    for (std::size_t sent = 0; answered && sent < request.size();) {
        const int count = send(connection, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        answered = count > 0;
        sent += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    char reply[4096];
    int received = 0;
    for (int count; answered && (count = recv(connection, reply, sizeof reply, 0)) > 0;)
        received += count;
    closesocket(connection);
    return answered && received > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bare_winsock <host> <port> <bodies folder> <count>\n");
        return 2;
    }
    const std::string host = argv[1];
    const std::string port = argv[2];
    const std::string folder = argv[3];
    const int count = std::stoi(argv[4]);

    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        std::fprintf(stderr, "bare_winsock: cannot find %s\n", host.c_str());
        return 1;
    }

    // Every request is ready before the clock starts: the program reads its file before the first post too.
    std::vector<std::string> requests;
    requests.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string body = readFile(folder + "\\" + std::to_string(i));
        requests.push_back(
            "POST /put_kdcartera HTTP/1.0\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nHost: " + host + ":" + port + "\r\n\r\n" + body);
    }

    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& request : requests) {
        if (!post(found->ai_addr, static_cast<int>(found->ai_addrlen), request))
            ++failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.3f\nfailures=%d\n", seconds, failures);
    freeaddrinfo(found);
    WSACleanup();
    return 0;
}
