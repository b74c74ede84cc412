// Stands in for the system's curl.exe under Wine, which has none: a plain HTTP/1.1 GET over
// Winsock, enough for the loopback test servers. It speaks the options the launcher passes and
// answers with curl's exit codes and "curl: (N) ..." lines, one per attempt:
//   --fail --location --silent --show-error --user-agent A --retry N --retry-all-errors
//   --retry-max-time S --max-time S --header H --speed-limit B --speed-time S --max-filesize N
//   --output F --globoff --proto P --proto-redir P [--] URL
// Only http:// addresses are reached; a cancel is the launcher ending this process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "standin.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using standin::say;

// The defaults describe a call without options. Zero switches a limit off for max_time,
// retry_max_time, speed_limit and max_filesize, and speed_time has an effect only together with a
// speed_limit above zero.
struct Options {
  bool fail = false;
  bool location = false;
  bool show_error = false;
  std::string user_agent = "curl/standin";
  int retry = 0;
  bool retry_all = false;
  long retry_max_time = 0;
  long max_time = 0;
  std::vector<std::string> headers;
  long speed_limit = 0;
  long speed_time = 30;
  uint64_t max_filesize = 0;
  // Unset sends the body to standard output.
  std::optional<std::string> output;
  std::string proto = "=all";
  std::string proto_redir = "=all";
  std::string url;
};

// The code becomes the exit code of the process, and the text follows it in the error line.
// attempt() returns one of these for a failure and nothing for success.
struct Failure {
  int code = 0;
  std::string text;
  int status = 0;  // the HTTP status of a --fail refusal
};

// The port stays text because getaddrinfo takes it as a string.
struct Url {
  std::string scheme, host, port, target;
};

// Splits at the first "://", then at the first slash after it. With host:81/a?c behind the scheme
// the host is "host", the port "81" and the target "/a?c". Without a path the target is "/", and
// without a colon the port is "80". Only a missing "://" is refused.
std::optional<Url> parse_url(const std::string& text) {
  Url url;
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  url.scheme = text.substr(0, scheme_end);
  const size_t host_start = scheme_end + 3;
  const size_t path_start = text.find('/', host_start);
  // Without a path, path_start is npos and the count becomes huge; substr cuts it off at the end
  // of the text.
  const std::string authority = text.substr(host_start, path_start - host_start);
  url.target = path_start == std::string::npos ? "/" : text.substr(path_start);
  const size_t colon = authority.rfind(':');
  url.host = colon == std::string::npos ? authority : authority.substr(0, colon);
  url.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  return url;
}

// Compares whole names from a comma-separated list after dropping a leading "=". The added comma
// closes the last item too: "=http,https" becomes "http,https,", and "http" matches the first item
// but not the second.
bool scheme_allowed(const std::string& proto, const std::string& scheme) {
  if (proto == "=all") return true;
  std::string list = proto.substr(proto.starts_with("=") ? 1 : 0) + ",";
  for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    if (list.substr(start, comma - start) == scheme) return true;
  return false;
}

// Owns the socket and closes it on each way out of attempt(), including the next lap after a
// redirect. Copying is ruled out because two owners would close the same handle twice.
class Connection {
 public:
  explicit Connection(SOCKET s) : s_(s) {}
  ~Connection() { ::closesocket(s_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // send may take fewer bytes than offered, so the loop goes on from the first byte not yet sent.
  // False means the request did not go out whole.
  bool send_all(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      int n = ::send(s_, data.data() + sent, static_cast<int>(data.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Up to `size` bytes: the count, 0 at the end of the stream, -1 on an error, -2 when nothing
  // came within `wait_ms`.
  int receive(char* buffer, int size, int wait_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s_, &set);
    // Splits milliseconds into seconds and microseconds: 100 gives 0 and 100000. Winsock ignores
    // the first argument of the select call below.
    timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    const int ready = ::select(0, &set, nullptr, nullptr, &wait);
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    const int n = ::recv(s_, buffer, size, 0);
    return n < 0 ? -1 : n;
  }

 private:
  SOCKET s_;
};

// Where the body goes: the --output file, opened when the answer's body begins, else standard
// output.
class Sink {
 public:
  explicit Sink(const std::optional<std::string>& output) : output_(output) {}
  ~Sink() {
    if (file_) std::fclose(file_);
  }
  // Must succeed before write() is used with an output file. Mode "wb" empties an existing file
  // and leaves line ends alone, and since each answer gets a new Sink, a retry starts the file
  // again instead of adding to a partial one.
  bool open() {
    if (!output_) return true;
    if (file_) std::fclose(file_);
    file_ = _wfopen(standin::wide(*output_).c_str(), L"wb");
    return file_ != nullptr;
  }
  bool write(const char* data, size_t size) {
    if (!output_) return standin::write_to(STD_OUTPUT_HANDLE, std::string_view(data, size));
    // Flushing after each piece makes the growing file visible to other processes and reports a
    // failed write at the piece that caused it.
    return std::fwrite(data, 1, size, file_) == size && std::fflush(file_) == 0;
  }

 private:
  std::optional<std::string> output_;
  FILE* file_ = nullptr;
};

// Header names are compared without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative values, which a plain char above 127 can have.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One GET of `url`, following redirects with --location. Empty on success.
std::optional<Failure> attempt(const Options& o, const std::string& first_url, Clock::time_point began) {
  std::string address = first_url;
  // One lap per address. The count also chooses the protocol list, --proto for the first address
  // and --proto-redir for the ones a server redirects to.
  for (int redirects = 0;; ++redirects) {
    auto url = parse_url(address);
    if (!url) return Failure{3, "URL using bad/illegal format or missing URL"};
    // Anything but http ends here with code 1, even when the protocol list would allow it, since
    // this program has no TLS.
    if (url->scheme != "http" || !scheme_allowed(redirects ? o.proto_redir : o.proto, url->scheme))
      return Failure{1, "Protocol \"" + url->scheme + "\" not supported or disabled in libcurl"};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(url->host.c_str(), url->port.c_str(), &hints, &found) != 0 || !found)
      return Failure{6, "Could not resolve host: " + url->host};
    SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // Tries the first IPv4 address found. The address list may be freed only after connect has
    // read from it.
    const bool connected = s != INVALID_SOCKET && ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
      if (s != INVALID_SOCKET) ::closesocket(s);
      return Failure{7, "Failed to connect to " + url->host + " port " + url->port + ": Couldn't connect to server"};
    }
    // From here the object closes the socket, so the returns below need no clean-up of their own.
    Connection connection(s);
    std::string request = "GET " + url->target + " HTTP/1.1\r\nHost: " + url->host + ":" + url->port +
                          "\r\nUser-Agent: " + o.user_agent + "\r\nAccept: */*\r\n";
    for (const auto& header : o.headers) request += header + "\r\n";
    // Asks the server to close after the answer, because the end of the stream is what ends a body
    // that came without Content-Length.
    request += "Connection: close\r\n\r\n";
    if (!connection.send_all(request)) return Failure{55, "Failed sending data to the peer"};

    // Counts body bytes already handed to the sink, not those of the headers, and is the figure
    // used in the time-out message.
    uint64_t received = 0;
    Clock::time_point fast_since = Clock::now();
    uint64_t window_bytes = 0;
    Clock::time_point window_start = Clock::now();
    // Reads more of the answer (`ended` at the end of the stream); a failure when the time limits
    // say so.
    bool ended = false;
    auto read_some = [&](std::string& into) -> std::optional<Failure> {
      for (;;) {
        const auto now = Clock::now();
        // Measured from `began`, which main takes once, so redirects and repeated attempts draw on
        // the same allowance.
        if (o.max_time > 0 && now - began >= std::chrono::seconds(o.max_time)) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - began).count();
          return Failure{28, "Operation timed out after " + std::to_string(ms) + " milliseconds with " +
                                 std::to_string(received) + " bytes received"};
        }
        // Speed is judged in windows of about one second. With a limit of 1000 and a time of 5, a
        // window of 1500 bytes moves fast_since to now, while slower windows leave it alone, so
        // the transfer fails once five seconds have passed since the last fast one.
        if (now - window_start >= std::chrono::seconds(1)) {
          if (static_cast<long>(window_bytes) >= o.speed_limit) fast_since = now;
          window_bytes = 0;
          window_start = now;
        }
        if (o.speed_limit > 0 && now - fast_since >= std::chrono::seconds(o.speed_time))
          return Failure{28, "Operation too slow. Less than " + std::to_string(o.speed_limit) +
                                 " bytes/sec transferred the last " + std::to_string(o.speed_time) + " seconds"};
        char buffer[65536];
        // The short wait brings the loop back to the limit checks about ten times a second, even
        // when the server sends nothing.
        const int n = connection.receive(buffer, sizeof buffer, 100);
        if (n == -2) continue;
        if (n < 0) return Failure{56, "Recv failure: Connection was reset"};
        into.append(buffer, static_cast<size_t>(n));
        window_bytes += static_cast<uint64_t>(n);
        ended = n == 0;
        return std::nullopt;
      }
    };

    std::string data;
    size_t head_end;
    // The head may arrive in several pieces, and the last piece may already hold the start of the
    // body. That remainder stays in `data` once the head and its four separator bytes are erased.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (auto failed = read_some(data)) return failed;
      if (ended) return Failure{52, "Empty reply from server"};
    }
    const std::string head = data.substr(0, head_end);
    data.erase(0, head_end + 4);
    const size_t space = head.find(' ');
    // Reads the number after the first space, so "HTTP/1.1 200 OK" gives 200. A line without a
    // space gives 0, which counts as neither a redirect nor an error below.
    const int status = space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
    std::optional<uint64_t> length;
    std::string location;
    // Starting at the first line end skips the status line. The last header has no line end of its
    // own, so `end` is npos there; substr then takes the rest and the loop stops.
    for (size_t start = head.find("\r\n"); start != std::string::npos;) {
      start += 2;
      const size_t end = head.find("\r\n", start);
      const std::string line = head.substr(start, end - start);
      start = end;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") length = std::stoull(value);
      if (name == "location") location = value;
    }
    if (o.location && status >= 300 && status < 400 && !location.empty()) {
      if (redirects >= 50) return Failure{47, "Maximum (50) redirects followed"};
      // A location that starts with a slash stays on the same host and port, and any other is
      // taken as a full address.
      address = location.starts_with("/") ? url->scheme + "://" + url->host + ":" + url->port + location : location;
      continue;
    }
    // Refused before the sink is opened, so an error answer does not touch the output file.
    // Without --fail its body is delivered like any other.
    if (o.fail && status >= 400)
      return Failure{22, "The requested URL returned error: " + std::to_string(status), status};
    if (o.max_filesize > 0 && length && *length > o.max_filesize) return Failure{63, "Maximum file size exceeded"};

    Sink sink(o.output);
    if (!sink.open()) return Failure{23, "Failure writing output to destination"};
    for (;;) {
      // Drops what exceeds the announced length: with a length of 10, 8 received and 5 more read,
      // 2 are kept.
      if (length && received + data.size() > *length) data.resize(static_cast<size_t>(*length - received));
      if (!data.empty() && !sink.write(data.data(), data.size()))
        return Failure{23, "Failure writing output to destination"};
      received += data.size();
      data.clear();
      // A known length ends the transfer without waiting for the server to close. A length of 0
      // returns on the first lap, after the output file has been created empty.
      if (length && received == *length) return std::nullopt;
      if (ended) break;
      if (auto failed = read_some(data)) return failed;
    }
    // A stream that ends early is a failure only when a length was announced; otherwise the close
    // itself marks the end.
    if (length && received < *length)
      return Failure{18, "transfer closed with " + std::to_string(*length - received) + " bytes remaining to read"};
    return std::nullopt;
  }
}

// What curl retries without --retry-all-errors: time-outs, name look-ups and the HTTP answers
// that mean "later".
bool transient(const Failure& f) {
  if (f.code == 6 || f.code == 28) return true;
  return f.code == 22 && (f.status == 408 || f.status == 429 || f.status == 500 || f.status == 502 ||
                          f.status == 503 || f.status == 504);
}

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` on, so the loop does not read the value as an option. A missing value comes back
    // as an empty string.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (a == "--") {
      if (i + 1 < args.size()) o.url = args[i + 1];
      break;
    }
    // --silent and --globoff are accepted and do nothing, since no progress meter is drawn and no
    // address pattern expanded here. The unknown-option branch must stay behind the known names,
    // and combined short options such as -fsSL end up there.
    if (a == "--fail" || a == "-f") o.fail = true;
    else if (a == "--location" || a == "-L") o.location = true;
    else if (a == "--silent" || a == "-s") {
    } else if (a == "--show-error" || a == "-S") o.show_error = true;
    else if (a == "--globoff" || a == "-g") {
    } else if (a == "--retry-all-errors") o.retry_all = true;
    else if (a == "--user-agent" || a == "-A") o.user_agent = value();
    else if (a == "--retry") o.retry = std::stoi(value());
    else if (a == "--retry-max-time") o.retry_max_time = std::stol(value());
    else if (a == "--max-time" || a == "-m") o.max_time = std::stol(value());
    else if (a == "--header" || a == "-H") o.headers.push_back(value());
    else if (a == "--speed-limit" || a == "-Y") o.speed_limit = std::stol(value());
    else if (a == "--speed-time" || a == "-y") o.speed_time = std::stol(value());
    else if (a == "--max-filesize") o.max_filesize = std::stoull(value());
    else if (a == "--output" || a == "-o") o.output = value();
    else if (a == "--proto") o.proto = value();
    else if (a == "--proto-redir") o.proto_redir = value();
    else if (a.starts_with("-")) {
      say("curl: option " + a + ": is unknown", true);
      return std::nullopt;
    } else {
      o.url = a;
    }
  }
  return o;
}

}  // namespace

int main() {
  const auto args = standin::arguments();
  if (args.size() == 1 && args[0] == "--version") {
    say("curl 0.0.0 (stand-in of the tests)");
    return 0;
  }
  auto options = parse(args);
  if (!options) return 2;
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  // Taken once, ahead of the first try, so both --max-time and --retry-max-time cover the whole
  // run.
  const Clock::time_point began = Clock::now();
  std::chrono::seconds wait(1);
  // --retry 2 allows three attempts, with pauses of 1 and 2 seconds between them. The exit code is
  // that of the last failure.
  for (int tries_left = options->retry;; --tries_left) {
    auto failed = attempt(*options, options->url, began);
    if (!failed) return 0;
    if (options->show_error) say("curl: (" + std::to_string(failed->code) + ") " + failed->text, true);
    const bool again = tries_left > 0 && (options->retry_all || transient(*failed)) &&
                       (options->retry_max_time <= 0 || Clock::now() - began < std::chrono::seconds(options->retry_max_time));
    if (!again) return failed->code;
    std::this_thread::sleep_for(wait);
    wait *= 2;
  }
}
