// SPDX-License-Identifier: GPL-3.0-or-later

// A delay proxy for measuring: listens on a loopback port, forwards every
// connection to a MariaDB server, holds each chunk of bytes for half the
// round-trip time in each direction, and counts the turns of each
// connection. A turn is one request/answer exchange: the server starts to
// answer after the client has spoken (the server's greeting, answering the
// connection itself, is the first turn). An action costs about its turns
// times the round-trip time, whatever the bytes.
//
//   alarmes_delayproxy --to 127.0.0.1:3306 --rtt-ms 30 [--listen 127.0.0.1:0] [--log]
//   alarmes_delayproxy --black-hole [--listen 127.0.0.1:0]
//
// The first line on standard output is the port it listens on. Lines on
// standard input are commands: "tours" prints one line per connection and a
// last line "total N"; "rtt MS" changes the round-trip time for the bytes
// read from then on; "log on" / "log off" starts or stops the decoded log of
// the requests on standard error; "quit" ends it. The counts are printed
// too on SIGUSR1 and at exit (SIGINT, SIGTERM, "quit").
//
// For the tests, a lost answer: "cut-after PREFIX" passes the next query
// whose text begins with PREFIX to the server whole, then closes both sides
// of its connection before the answer reaches the client (the client cannot
// know whether it ran); "cut-before PREFIX" closes them instead of passing
// the query on (it never ran). Each applies once and answers "cut armed".
// A link cut at a byte offset: "cut up N" / "cut down N" cuts the link of the
// first connection whose bytes from the client (up) or from the server
// (down) reach N more: the bytes before the cut go through, then both sides
// are closed; "cut now" closes every open connection at once. They answer
// with the command. "refuse on" closes each new connection as soon as it is
// accepted, before the server's greeting (as a proxy with no server behind
// it does), until "refuse off"; both answer with the command.
// With --black-hole there is no server: every connection is accepted, what
// the client sends is read and dropped, and nothing ever answers, as a
// server that hangs or a half-open link; "tours" lists the connections.
//
// Plain POSIX sockets and one thread: nothing to link, no effect on what it
// measures beyond a few microseconds a chunk.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Nanos = std::int64_t;

Nanos now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t countsRequested = 0;

void onStop(int)
{
    stopRequested = 1;
}
void onCounts(int)
{
    countsRequested = 1;
}

struct Chunk
{
    Nanos due = 0;
    std::string bytes;
    std::size_t sent = 0;
    bool eof = false;
    // The link is cut here: the connection closes both ways once the bytes
    // before it are written.
    bool cut = false;
};

// One direction of a connection: what was read from `from` and waits for its
// time to be written to `to`.
struct Direction
{
    std::deque<Chunk> queue;
    bool readClosed = false;  // `from` said end of stream
    bool writeClosed = false; // end of stream passed on to `to`
};

// Splits the client's stream into protocol packets for the decoded log.
struct PacketReader
{
    std::string pending;
    int packets = 0;
    bool encrypted = false;
};

// A connection to cut around the next query that begins with `prefix`.
struct CutRule
{
    std::string prefix;
    bool armed = false;
    bool before = false; // the query is not passed on
};
CutRule cutRule;

// New connections are closed as soon as accepted ("refuse on").
bool refuseNew = false;

struct Connection
{
    int id = 0;
    int client = -1;
    int server = -1;
    Nanos accepted = 0;
    Direction up;   // client -> server
    Direction down; // server -> client
    long long turns = 0;
    long long bytesUp = 0, bytesDown = 0;
    // Who spoke last; the connection itself counts as the client speaking.
    bool clientSpokeLast = true;
    bool firstAnswer = true;
    bool closed = false;
    PacketReader log;
    // The packets the client sent, for the cut rule.
    PacketReader scan;
    // A query was passed on whole: the server's answer closes the connection.
    bool cutOnAnswer = false;
};

struct Options
{
    std::string listenHost = "127.0.0.1";
    int listenPort = 0;
    std::string toHost;
    int toPort = 0;
    double rttMs = 0;
    bool log = false;
    bool blackHole = false;
};

Options options;
std::vector<std::unique_ptr<Connection>> connections;

// A cut armed by "cut up N" or "cut down N": the first connection whose
// bytes in that direction reach N more is closed both ways right after them.
struct Cut
{
    bool armed = false;
    bool fromClient = true;
    long long remaining = 0;
};
Cut pendingCut;

void usage(FILE *out)
{
    std::fprintf(
        out,
        "Usage : alarmes_delayproxy --to HÔTE:PORT [--rtt-ms MS] [--listen HÔTE:PORT] [--log]\n"
        "        alarmes_delayproxy --black-hole [--listen HÔTE:PORT]\n"
        "Relaie les connexions vers le serveur en retardant chaque sens d'une demi-durée\n"
        "d'aller-retour, et compte les tours (échanges demande/réponse) de chaque connexion.\n"
        "Écrit d'abord son port d'écoute. Commandes sur l'entrée standard : tours, rtt MS,\n"
        "log on, log off, cut-after PRÉFIXE, cut-before PRÉFIXE, cut up N, cut down N,\n"
        "cut now, refuse on, refuse off, quit.\n"
        "Avec --black-hole : accepte les connexions et ne répond jamais.\n");
}

bool parseAddress(const std::string &text, std::string &host, int &port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    char *end = nullptr;
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (!end || *end || p < 0 || p > 65535)
        return false;
    port = int(p);
    return !host.empty();
}

Nanos halfRtt()
{
    return Nanos(options.rttMs * 1e6 / 2);
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool fillAddress(const std::string &host, int port, sockaddr_in &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    return inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1;
}

void printCounts(FILE *out)
{
    long long total = 0;
    for (const auto &c : connections) {
        std::fprintf(out, "connexion %d tours %lld octets_envoyes %lld octets_recus %lld %s\n",
                     c->id, c->turns, c->bytesUp, c->bytesDown, c->closed ? "fermee" : "ouverte");
        total += c->turns;
    }
    std::fprintf(out, "total %lld\n", total);
    std::fflush(out);
}

// The request text for the log: printable, at most `limit` bytes.
std::string shown(const std::string &bytes, std::size_t from, std::size_t limit = 240)
{
    std::string out;
    for (std::size_t i = from; i < bytes.size() && out.size() < limit; ++i) {
        const unsigned char ch = static_cast<unsigned char>(bytes[i]);
        if (ch == '\n')
            out += "\\n";
        else if (ch < 0x20 || ch == 0x7f)
            out += '.';
        else
            out += char(ch);
    }
    if (bytes.size() - from > limit)
        out += "…";
    return out;
}

const char *commandName(unsigned char command)
{
    switch (command) {
    case 0x01:
        return "QUIT";
    case 0x02:
        return "INIT_DB";
    case 0x03:
        return "QUERY";
    case 0x04:
        return "FIELD_LIST";
    case 0x0e:
        return "PING";
    case 0x11:
        return "CHANGE_USER";
    case 0x16:
        return "STMT_PREPARE";
    case 0x17:
        return "STMT_EXECUTE";
    case 0x18:
        return "STMT_SEND_LONG_DATA";
    case 0x19:
        return "STMT_CLOSE";
    case 0x1a:
        return "STMT_RESET";
    case 0x1b:
        return "SET_OPTION";
    case 0x1c:
        return "STMT_FETCH";
    case 0x1f:
        return "RESET_CONNECTION";
    default:
        return nullptr;
    }
}

double msSinceAccept(const Connection &c)
{
    return double(now() - c.accepted) / 1e6;
}

// Logs each complete packet the client sent. The first one answers the
// greeting and holds the credentials: only its kind is logged.
void logClientBytes(Connection &c, const std::string &bytes)
{
    PacketReader &r = c.log;
    if (r.encrypted)
        return;
    r.pending += bytes;
    while (r.pending.size() >= 4) {
        const std::size_t length = std::size_t(static_cast<unsigned char>(r.pending[0]))
                                   | std::size_t(static_cast<unsigned char>(r.pending[1])) << 8
                                   | std::size_t(static_cast<unsigned char>(r.pending[2])) << 16;
        if (r.pending.size() < 4 + length)
            return;
        const std::string packet = r.pending.substr(4, length);
        r.pending.erase(0, 4 + length);
        ++r.packets;
        const long long turn = c.turns + 1;
        if (r.packets == 1) {
            // A short first packet with the TLS flag asks to switch to TLS:
            // nothing more can be read.
            const bool tls = length == 32 && (static_cast<unsigned char>(packet[1]) & 0x08);
            std::fprintf(stderr, "[c%d %9.3f ms, tour %lld] %s\n", c.id, msSinceAccept(c), turn,
                         tls ? "demande de TLS (la suite est chiffrée)" : "authentification");
            r.encrypted = tls;
            if (tls)
                return;
            continue;
        }
        if (packet.empty())
            continue;
        const unsigned char command = static_cast<unsigned char>(packet[0]);
        const char *name = commandName(command);
        std::string detail;
        if (command == 0x03 || command == 0x16 || command == 0x02 || command == 0x04)
            detail = shown(packet, 1);
        else if ((command >= 0x17 && command <= 0x1a) || command == 0x1c) {
            if (packet.size() >= 5) {
                const unsigned id = unsigned(static_cast<unsigned char>(packet[1]))
                                    | unsigned(static_cast<unsigned char>(packet[2])) << 8
                                    | unsigned(static_cast<unsigned char>(packet[3])) << 16
                                    | unsigned(static_cast<unsigned char>(packet[4])) << 24;
                detail = "instruction " + std::to_string(id);
            }
        }
        if (name)
            std::fprintf(stderr, "[c%d %9.3f ms, tour %lld] %s %s\n", c.id, msSinceAccept(c), turn,
                         name, detail.c_str());
        else
            std::fprintf(stderr, "[c%d %9.3f ms, tour %lld] paquet 0x%02x (%zu octets)\n", c.id,
                         msSinceAccept(c), turn, command, length);
    }
}

void logServerAnswer(Connection &c, const std::string &bytes)
{
    if (c.log.encrypted || bytes.size() < 5)
        return;
    const unsigned char first = static_cast<unsigned char>(bytes[4]);
    std::string what;
    if (c.turns == 1)
        what = "accueil du serveur";
    else if (first == 0x00)
        what = "OK";
    else if (first == 0xff && bytes.size() >= 7) {
        const unsigned code = unsigned(static_cast<unsigned char>(bytes[5]))
                              | unsigned(static_cast<unsigned char>(bytes[6])) << 8;
        what = "ERREUR " + std::to_string(code) + " " + shown(bytes, 7, 160);
    } else if (first == 0xfe)
        what = "fin / changement d'authentification";
    else
        what = "résultat";
    std::fprintf(stderr, "[c%d %9.3f ms, tour %lld] réponse : %s (%zu octets)\n", c.id,
                 msSinceAccept(c), c.turns, what.c_str(), bytes.size());
}

// Follows the client's packets for the cut rule. Returns false when the
// bytes must not reach the server: the connection is to be closed now.
// Every connection is followed from its first packet, so that a rule armed
// later finds where its packets start.
bool scanForCut(Connection &c, const std::string &bytes)
{
    PacketReader &r = c.scan;
    if (r.encrypted)
        return true;
    r.pending += bytes;
    while (r.pending.size() >= 4) {
        const std::size_t length = std::size_t(static_cast<unsigned char>(r.pending[0]))
                                   | std::size_t(static_cast<unsigned char>(r.pending[1])) << 8
                                   | std::size_t(static_cast<unsigned char>(r.pending[2])) << 16;
        if (r.pending.size() < 4 + length)
            return true;
        const std::string packet = r.pending.substr(4, length);
        r.pending.erase(0, 4 + length);
        if (++r.packets == 1) {
            r.encrypted = length == 32 && (static_cast<unsigned char>(packet[1]) & 0x08);
            if (r.encrypted)
                return true;
            continue;
        }
        if (cutRule.armed && !packet.empty() && static_cast<unsigned char>(packet[0]) == 0x03
            && packet.compare(1, cutRule.prefix.size(), cutRule.prefix) == 0) {
            cutRule.armed = false;
            std::fprintf(stderr, "alarmes_delayproxy : connexion %d coupée %s « %s »\n", c.id,
                         cutRule.before ? "avant" : "après", shown(packet, 1, 80).c_str());
            if (cutRule.before)
                return false;
            c.cutOnAnswer = true;
            return true;
        }
    }
    return true;
}

void closeConnection(Connection &c)
{
    if (c.client >= 0)
        close(c.client);
    if (c.server >= 0)
        close(c.server);
    c.client = c.server = -1;
    c.closed = true;
}

// Reads what `fd` has and queues it for the other side.
void readFrom(Connection &c, bool fromClient)
{
    Direction &d = fromClient ? c.up : c.down;
    if (d.readClosed)
        return;
    const int fd = fromClient ? c.client : c.server;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        const Nanos t = now();
        if (n <= 0 && options.blackHole) {
            closeConnection(c);
            return;
        }
        if (n <= 0) {
            d.readClosed = true;
            Chunk end;
            end.due = t + halfRtt();
            end.eof = true;
            d.queue.push_back(end);
            return;
        }
        Chunk chunk;
        chunk.bytes.assign(buffer, std::size_t(n));
        chunk.due = t + halfRtt();
        if (pendingCut.armed && pendingCut.fromClient == fromClient && pendingCut.remaining <= n) {
            // Only the bytes before the cut go on; nothing more is read.
            chunk.bytes.resize(std::size_t(pendingCut.remaining));
            chunk.cut = true;
            pendingCut.armed = false;
            d.readClosed = true;
            std::fprintf(stderr, "alarmes_delayproxy : connexion %d coupée\n", c.id);
            std::fflush(stderr);
        } else if (pendingCut.armed && pendingCut.fromClient == fromClient) {
            pendingCut.remaining -= n;
        }
        if (fromClient) {
            c.clientSpokeLast = true;
            c.bytesUp += n;
            if (options.log)
                logClientBytes(c, chunk.bytes);
            // A black hole reads and drops; a cut before the query closes at once.
            if (options.blackHole)
                continue;
            if (!scanForCut(c, chunk.bytes)) {
                closeConnection(c);
                return;
            }
        } else {
            // The answer to the query that was passed on never arrives.
            if (c.cutOnAnswer) {
                closeConnection(c);
                return;
            }
            if (c.clientSpokeLast) {
                ++c.turns;
                c.clientSpokeLast = false;
                if (options.log)
                    logServerAnswer(c, chunk.bytes);
            }
            c.bytesDown += n;
            // The connection's own round trip: the greeting reaches the
            // client no sooner than a whole round trip after it connected.
            if (c.firstAnswer) {
                c.firstAnswer = false;
                if (chunk.due < c.accepted + 2 * halfRtt())
                    chunk.due = c.accepted + 2 * halfRtt();
            }
        }
        // Later bytes never overtake earlier ones.
        if (!d.queue.empty() && chunk.due < d.queue.back().due)
            chunk.due = d.queue.back().due;
        const bool cut = chunk.cut;
        d.queue.push_back(std::move(chunk));
        if (cut || std::size_t(n) < sizeof buffer)
            return;
    }
}

// Writes what is due; returns false when the other side is gone.
bool writeDue(Connection &c, bool toServer, Nanos t)
{
    Direction &d = toServer ? c.up : c.down;
    const int fd = toServer ? c.server : c.client;
    while (!d.queue.empty() && d.queue.front().due <= t) {
        Chunk &chunk = d.queue.front();
        if (chunk.cut && chunk.sent == chunk.bytes.size())
            return false;
        if (chunk.eof) {
            shutdown(fd, SHUT_WR);
            d.writeClosed = true;
            d.queue.pop_front();
            continue;
        }
        const ssize_t n = send(fd, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                               MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return true;
            return false;
        }
        chunk.sent += std::size_t(n);
        if (chunk.sent < chunk.bytes.size())
            return true;
        if (chunk.cut)
            return false;
        d.queue.pop_front();
    }
    return true;
}

void acceptClient(int listener)
{
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        if (refuseNew) {
            std::fprintf(stderr, "alarmes_delayproxy : nouvelle connexion fermée aussitôt\n");
            close(client);
            continue;
        }
        if (options.blackHole) {
            setNonBlocking(client);
            auto c = std::make_unique<Connection>();
            c->id = int(connections.size()) + 1;
            c->client = client;
            c->accepted = now();
            std::fprintf(stderr, "alarmes_delayproxy : connexion %d acceptée, sans réponse\n",
                         c->id);
            connections.push_back(std::move(c));
            continue;
        }
        sockaddr_in addr;
        if (!fillAddress(options.toHost, options.toPort, addr)) {
            close(client);
            continue;
        }
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        if (server < 0 || connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            std::fprintf(stderr, "alarmes_delayproxy : connexion au serveur %s:%d impossible : %s\n",
                         options.toHost.c_str(), options.toPort, std::strerror(errno));
            if (server >= 0)
                close(server);
            close(client);
            continue;
        }
        setNonBlocking(client);
        setNonBlocking(server);
        auto c = std::make_unique<Connection>();
        c->id = int(connections.size()) + 1;
        c->client = client;
        c->server = server;
        c->accepted = now();
        if (options.log)
            std::fprintf(stderr, "[c%d] nouvelle connexion\n", c->id);
        connections.push_back(std::move(c));
    }
}

// Runs one command read from standard input; returns false for "quit".
bool command(const std::string &line)
{
    if (line == "tours" || line == "turns") {
        printCounts(stdout);
    } else if (line.rfind("rtt ", 0) == 0) {
        options.rttMs = std::atof(line.c_str() + 4);
        std::printf("rtt %g\n", options.rttMs);
        std::fflush(stdout);
    } else if (line.rfind("cut up ", 0) == 0 || line.rfind("cut down ", 0) == 0) {
        pendingCut.fromClient = line.rfind("cut up ", 0) == 0;
        pendingCut.remaining = std::atoll(line.c_str() + (pendingCut.fromClient ? 7 : 9));
        pendingCut.armed = true;
        std::printf("cut %s %lld\n", pendingCut.fromClient ? "up" : "down", pendingCut.remaining);
        std::fflush(stdout);
    } else if (line == "cut now") {
        for (const auto &c : connections) {
            if (!c->closed)
                closeConnection(*c);
        }
        std::printf("cut now\n");
        std::fflush(stdout);
    } else if (line == "refuse on" || line == "refuse off") {
        refuseNew = line == "refuse on";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else if (line == "log on") {
        options.log = true;
    } else if (line == "log off") {
        options.log = false;
    } else if (line.rfind("cut-after ", 0) == 0 || line.rfind("cut-before ", 0) == 0) {
        cutRule.before = line.rfind("cut-before ", 0) == 0;
        cutRule.prefix = line.substr(line.find(' ') + 1);
        cutRule.armed = true;
        std::printf("cut armed\n");
        std::fflush(stdout);
    } else if (line == "quit") {
        return false;
    } else if (!line.empty()) {
        std::fprintf(stderr,
                     "alarmes_delayproxy : commande inconnue « %s » (tours, rtt MS, log on, "
                     "log off, cut-after PRÉFIXE, cut-before PRÉFIXE, cut up N, cut down N, "
                     "cut now, refuse on, refuse off, quit)\n",
                     line.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--listen" && hasValue) {
            if (!parseAddress(argv[++i], options.listenHost, options.listenPort)) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--to" && hasValue) {
            if (!parseAddress(argv[++i], options.toHost, options.toPort)) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--rtt-ms" && hasValue) {
            options.rttMs = std::atof(argv[++i]);
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "--black-hole") {
            options.blackHole = true;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if ((!options.blackHole && (options.toHost.empty() || options.toPort == 0))
        || options.rttMs < 0) {
        usage(stderr);
        return 2;
    }

    sockaddr_in addr;
    if (!fillAddress(options.listenHost, options.listenPort, addr)) {
        std::fprintf(stderr, "alarmes_delayproxy : adresse d'écoute invalide (IPv4 attendue)\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listener, 64) != 0) {
        std::fprintf(stderr, "alarmes_delayproxy : écoute impossible sur %s:%d : %s\n",
                     options.listenHost.c_str(), options.listenPort, std::strerror(errno));
        return 2;
    }
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::printf("%d\n", int(ntohs(addr.sin_port)));
    std::fflush(stdout);

    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = onStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    struct sigaction counts = stop;
    counts.sa_handler = onCounts;
    sigaction(SIGUSR1, &counts, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Wake up on time: the default slack of the timers would add to every
    // delay.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    bool stdinOpen = true;
    std::string stdinLine;
    bool running = true;
    std::vector<pollfd> fds;
    std::vector<std::pair<Connection *, bool>> owners; // for each fd: connection, is client
    while (running && !stopRequested) {
        if (countsRequested) {
            countsRequested = 0;
            printCounts(stdout);
        }
        const Nanos t = now();
        Nanos next = -1;
        fds.clear();
        owners.clear();
        fds.push_back({listener, POLLIN, 0});
        owners.push_back({nullptr, false});
        if (stdinOpen) {
            fds.push_back({0, POLLIN, 0});
            owners.push_back({nullptr, true});
        }
        for (const auto &cp : connections) {
            Connection &c = *cp;
            if (c.closed)
                continue;
            if (!writeDue(c, true, t) || !writeDue(c, false, t)) {
                closeConnection(c);
                continue;
            }
            // Both ways ended and passed on: the connection is over.
            if (c.up.writeClosed && c.down.writeClosed) {
                closeConnection(c);
                continue;
            }
            for (const bool isClient : {true, false}) {
                Direction &out = isClient ? c.down : c.up;      // written to this fd
                const Direction &in = isClient ? c.up : c.down; // read from this fd
                short events = 0;
                if (!in.readClosed)
                    events |= POLLIN;
                if (!out.queue.empty()) {
                    if (out.queue.front().due <= t)
                        events |= POLLOUT;
                    else if (next < 0 || out.queue.front().due < next)
                        next = out.queue.front().due;
                }
                if (events) {
                    fds.push_back({isClient ? c.client : c.server, events, 0});
                    owners.push_back({&c, isClient});
                }
            }
        }
        timespec timeout;
        timespec *wait = nullptr;
        if (next >= 0) {
            const Nanos delta = std::max<Nanos>(0, next - t);
            timeout.tv_sec = time_t(delta / 1000000000);
            timeout.tv_nsec = long(delta % 1000000000);
            wait = &timeout;
        }
        const int ready = ppoll(fds.data(), nfds_t(fds.size()), wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("alarmes_delayproxy : ppoll");
            return 1;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Connection *c = owners[i].first;
            if (!c) {
                if (!owners[i].second) {
                    acceptClient(listener);
                    continue;
                }
                char buffer[4096];
                const ssize_t n = read(0, buffer, sizeof buffer);
                if (n <= 0) {
                    // Standard input closed: run on until a signal.
                    stdinOpen = false;
                    continue;
                }
                stdinLine.append(buffer, std::size_t(n));
                std::size_t eol;
                while (running && (eol = stdinLine.find('\n')) != std::string::npos) {
                    running = command(stdinLine.substr(0, eol));
                    stdinLine.erase(0, eol + 1);
                }
                continue;
            }
            if (c->closed)
                continue;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(*c, owners[i].second);
            // Writing happens at the top of the loop, with the clock read
            // again.
        }
    }
    printCounts(stdout);
    return 0;
}
