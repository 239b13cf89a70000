// The web profiles' outputs play in a real browser: headless Chromium loads each from a
// server on 127.0.0.1 into a <video> element, seeks more than a second in, draws the
// picture there onto a canvas and reports size, duration, the picture's brightness and
// any error back to the server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// Checks the three files one after another; once metadata is in, each is moved to 1.2 s, so seeked
// fires after a real seek. finish acts only once, for whichever of error, seeked or the 30 s timer
// comes first. Brightness is the mean R, G and B byte of the 64x36 canvas, the sum divided by
// 64*36*3, so it lies in 0..255. The array goes back URL-encoded in a GET /result? query.
constexpr const char* kPage = R"(<!doctype html>
<html><body><canvas id="c" width="64" height="36"></canvas><script>
function check(name) {
  return new Promise(resolve => {
    const v = document.createElement('video');
    v.muted = true;
    v.preload = 'auto';
    let done = false;
    const finish = r => { if (!done) { done = true; resolve(Object.assign({name: name}, r)); } };
    v.onerror = () => finish({error: v.error ? v.error.code : -1});
    v.onloadedmetadata = () => { v.currentTime = 1.2; };
    v.onseeked = () => {
      const ctx = document.getElementById('c').getContext('2d');
      ctx.drawImage(v, 0, 0, 64, 36);
      const px = ctx.getImageData(0, 0, 64, 36).data;
      let sum = 0;
      for (let i = 0; i < px.length; i += 4) sum += px[i] + px[i + 1] + px[i + 2];
      finish({width: v.videoWidth, height: v.videoHeight, duration: v.duration, time: v.currentTime,
              ready: v.readyState, brightness: sum / (64 * 36 * 3), error: v.error ? v.error.code : 0});
    };
    setTimeout(() => finish({error: 'timeout'}), 30000);
    v.src = name;
    document.body.appendChild(v);
  });
}
(async () => {
  const results = [];
  for (const f of ['h264.mp4', 'vp9.webm', 'av1.webm']) results.push(await check(f));
  fetch('/result?' + encodeURIComponent(JSON.stringify(results)));
})();
</script></body></html>
)";

// A small HTTP/1.1 server for one folder, with byte ranges (media elements seek with
// them); GET /result?TEXT hands TEXT to the test.
class TLocalServer {
 public:
  explicit TLocalServer(fs::path root) : root_(std::move(root)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // stop_ is set first; Serve polls with a 100 ms timeout, so it sees the flag and the join
  // returns, and the socket closes only after its thread has ended.
  ~TLocalServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }
  // The reported text, or empty when none came before the deadline.
  std::string WaitForResult(std::chrono::seconds deadline) {
    std::unique_lock lk(m_);
    // The predicate also covers a result that came before the wait began and spurious wakeups.
    cv_.wait_for(lk, deadline, [this] { return !result_.empty(); });
    return result_;
  }

 private:
  // Turns %XX escapes back into bytes, e.g. "a%20b" becomes "a b"; i += 2 skips the two hex
  // digits, and '+' passes through unchanged.
  static std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // One connection at a time: each is answered and closed before the next accept, matching the
  // Connection: close of every reply.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Answer(c);
      ::close(c);
    }
  }

  void Answer(int c) {
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers; after 2 s of silence or a closed peer it
    // returns with no reply.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, size_t(n));
    }
    // The path lies between the first two spaces of the request line: "GET /h264.mp4 HTTP/1.1"
    // gives "/h264.mp4".
    const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    if (path.rfind("/result?", 0) == 0) {
      {
        std::lock_guard lk(m_);
        // substr(8) drops the eight characters of "/result?"; the lock is released before
        // notify_all.
        result_ = Decode(path.substr(8));
      }
      cv_.notify_all();
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const fs::path file = root_ / path.substr(1);
    std::ifstream in(file, std::ios::binary);
    if (path.find("..") != std::string::npos || !in) {
      Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ext = file.extension().string();
    const std::string type = ext == ".html" ? "text/html" : ext == ".mp4" ? "video/mp4" : "video/webm";
    size_t first = 0, last = body.empty() ? 0 : body.size() - 1;
    bool partial = false;
    // Reads the first number and, when a digit follows the dash, the second, capped at the last
    // byte. For a 5000-byte file "bytes=0-1023" gives Content-Length 1024 and Content-Range "bytes
    // 0-1023/5000"; "bytes=4000-" runs to byte 4999.
    if (size_t r = request.find("Range: bytes="); r != std::string::npos) {
      partial = true;
      first = std::stoul(request.substr(r + 13));
      const size_t dash = request.find('-', r + 13);
      if (dash + 1 < request.size() && std::isdigit(static_cast<unsigned char>(request[dash + 1])))
        last = std::min(last, size_t(std::stoul(request.substr(dash + 1))));
    }
    if (first > last) first = last;
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: " + type + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: " +
            std::to_string(last - first + 1) + "\r\n";
    if (partial)
      head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(body.size()) + "\r\n";
    Send(c, head + "\r\n" + body.substr(first, last - first + 1));
  }

  // send may take only part of the data, so it loops; MSG_NOSIGNAL turns a vanished peer into an
  // error instead of SIGPIPE, and any error drops the rest.
  static void Send(int c, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  fs::path root_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string result_;  // guarded by m_
};

// Chromium in its own process group, so that the whole group ends with it.
class TBrowser {
 public:
  // The child starts a new process group, silences its output and execs chromium from PATH; if
  // exec fails, _exit(127) leaves without running the parent's atexit handlers or flushing its
  // streams. dataDir outlives the argv that points into it.
  TBrowser(const std::string& url, const fs::path& profile) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // Its own notes (D-Bus, GPU) are not the test's.
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      const std::string dataDir = "--user-data-dir=" + profile.string();
      std::vector<const char*> argv = {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                       "--no-first-run", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync", "--mute-audio",
                                       dataDir.c_str(), url.c_str(), nullptr};
      ::execvp(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    // The parent sets the group too, so it exists before the destructor can signal it, whichever
    // process runs first.
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  // A negative pid sends SIGKILL to the whole group, helper processes included, and waitpid reaps
  // the child; nothing happens when fork failed.
  ~TBrowser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST(BrowserPlayback, WebOutputsPlayInChromium) {
  ASSERT_EQ(test::RunCommand({"sh", "-c", "command -v chromium"}).exitCode, 0)
      << "chromium is missing: scripts/install-deps.sh installs it";
  const fs::path site = test::ScratchDir("site");
  const std::pair<int, const char*> outputs[] = {{3000, "h264.mp4"}, {3010, "vp9.webm"}, {3015, "av1.webm"}};
  for (auto [code, name] : outputs) {
    const fs::path config = test::ScratchDir("cfg"), out = test::ScratchDir("out");
    auto r = test::RunCommand({(test::BinDir() / "vemaro-cli").string(), "convert", "--config-dir", config.string(),
                               "-p", std::to_string(code), "-o", out.string(), "--progress", "none",
                               test::Fixture("h264_aac.mp4").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The converted file is taken as the first entry of this run's output folder.
    fs::copy_file(fs::directory_iterator(out)->path(), site / name);
  }
  std::ofstream(site / "index.html") << kPage;

  TLocalServer server(site);
  ASSERT_GT(server.Port(), 0);
  // The browser lives only inside this lambda, so it is killed as soon as the wait ends; 150 s
  // covers three files at up to 30 s each on the page.
  const std::string text = [&] {
    TBrowser browser("http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html", test::ScratchDir("chr"));
    return server.WaitForResult(std::chrono::seconds(150));
  }();
  ASSERT_FALSE(text.empty()) << "no report from the page";
  const auto results = nlohmann::json::parse(text);
  ASSERT_EQ(results.size(), 3u) << text;
  for (const auto& r : results) {
    SCOPED_TRACE(r.dump());
    // Defaults that fail the checks make a missing key count as a failure.
    EXPECT_EQ(r.value("error", nlohmann::json(-1)), 0);
    EXPECT_EQ(r.value("width", 0), 640);
    EXPECT_EQ(r.value("height", 0), 360);
    // A duration near 2 s and a position within 0.05 s of 1.2 s show the seek landed inside the
    // file where asked.
    EXPECT_NEAR(r.value("duration", 0.0), 2.0, 0.1);
    EXPECT_NEAR(r.value("time", 0.0), 1.2, 0.05);
    // 2 is HAVE_CURRENT_DATA; higher ready states pass as well.
    EXPECT_GE(r.value("ready", 0), 2) << "a picture at the position is decoded";
    EXPECT_GT(r.value("brightness", 0.0), 10.0) << "the picture is not black";
  }
}

}  // namespace
