// The companion's installer, status, background start and peer check on
// temporary folders, with a carried copy signed by the test's own key.
#include "companion/fenwa/companion.h"
#include "companion/fenwa/fenwa_identity.h"
#include "companion/fenwa/nimbar_fenwa.h"
#include "platform/window_probe.h"
#include "agents/record/agent_session.h"
#include "platform/crypto/crypto.h"
#include "hostile_inputs.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace nimbar::test {
namespace {

namespace fs = std::filesystem;

// Looks the program up on PATH and waits for it to end. The result is its exit code, 127 when it
// could not be started, or -1 when a signal ended it. `args` must name at least the program,
// because argv[0] is what execvp looks up.
int run(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A Companion whose paths all lie under one temporary home, with a fresh Ed25519 key pair to sign
// carried copies. `home` has to stay the first member, because the initializer of `pem` reads it.
// No copy is carried until a test calls carry().
struct Installer {
  TempHome home;
  fs::path pem = home / "key.pem";
  std::string publicKey;
  Companion companion;

  Installer() {
    // These variables belong to the whole process and are not put back here, so when a test builds
    // two Installers the later one decides where desktop entries are looked up.
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
    EXPECT_EQ(run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", pem.string()}), 0);
    EXPECT_EQ(run({"openssl", "pkey", "-in", pem.string(), "-pubout", "-outform", "DER", "-out",
                   (home / "pub.der").string()}), 0);
    // An Ed25519 public key in DER takes 44 bytes, 12 of header and 32 of key, so 32 bytes remain.
    // A file shorter than 12 bytes would make substr throw.
    publicKey = readText(home / "pub.der").substr(12);  // the raw key behind the DER header
    companion.bundle = fenwaBundle();
    companion.name = "Fenwa";
    companion.home = home.path();
    companion.carried = home / "prefix/share/zarn-nimbar/installers/Fenwa";
    companion.systemRoot = home / "opt";
    companion.publicKey = publicKey;
    // The root has to exist for the ordinary case, where the install lands in opt/Fenwa. The
    // fallback test moves it to a path that cannot be created.
    fs::create_directories(companion.systemRoot);
  }

  // A carried copy of `version`: the executable is a copy of sleep.
  void carry(const std::string& version) {
    // Starting from an empty folder drops whatever a test altered or added before. It is also
    // needed because copy_file throws when its target exists.
    fs::remove_all(companion.carried);
    fs::create_directories(companion.carried / "lib");
    fs::copy_file("/bin/sleep", companion.carried / "Fenwa");
    writeText(companion.carried / "version", version + "\n");
    writeText(companion.carried / "lib/data", "data " + version);
    // Signing comes last, since the manifest holds the hashes of the files as they are on disk
    // now.
    sign();
  }

  // Writes one line per file, the SHA-256 in hex, two spaces and the relative path, then signs
  // those bytes and stores the signature as base64. The list of names must match what carry()
  // writes: the installer refuses a copy with an unlisted file as well as one that lacks a listed
  // file.
  void sign() {
    std::string manifest;
    for (const char* rel : {"Fenwa", "version", "lib/data"})
      manifest += sha256Hex(readText(companion.carried / rel)) + "  " + rel + "\n";
    writeText(companion.carried / "MANIFEST", manifest);
    const auto sig = home / "sig.bin";
    // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin.
    EXPECT_EQ(run({"openssl", "pkeyutl", "-sign", "-inkey", pem.string(), "-rawin", "-in",
                   (companion.carried / "MANIFEST").string(), "-out", sig.string()}), 0);
    writeText(companion.carried / "MANIFEST.sig", base64Encode(readText(sig)) + "\n");
  }

  // Really installs when nothing stands in the way, and then returns an empty string. Exceptions
  // other than CompanionError pass through to the test.
  std::string installFailure() {
    try {
      companion.install();
    } catch (const CompanionError& e) {
      return e.what();
    }
    return "";
  }
};

TEST(CompanionInstaller, InstallUpdateAndRefusals) {
  Installer t;
  auto s = t.companion.status();
  // Nothing is carried or installed yet, so there is neither something to install nor something to
  // update.
  EXPECT_FALSE(s.installed || s.canInstall || s.canUpdate);
  EXPECT_EQ(t.installFailure(), "Nothing newer to install");

  t.carry("1.9");
  s = t.companion.status();
  EXPECT_TRUE(s.canInstall);
  EXPECT_EQ(s.bundledVersion, "1.9");
  const auto installed = t.companion.install();
  EXPECT_EQ(installed, t.home / "opt/Fenwa");
  s = t.companion.status();
  EXPECT_TRUE(s.installed);
  EXPECT_EQ(s.version, "1.9");
  EXPECT_FALSE(s.canUpdate || s.canInstall);
  EXPECT_FALSE(fs::exists(installed / "MANIFEST"));
  EXPECT_EQ(t.installFailure(), "Nothing newer to install");

  // A newer copy whose file changed after signing is refused before copying.
  t.carry("1.10");
  writeText(t.companion.carried / "lib/data", "tampered");
  // 1.10 counts as newer than 1.9, though as plain text it would sort before it. The status offers
  // the update even with the altered file; the signature stops it at install.
  EXPECT_TRUE(t.companion.status().canUpdate);
  EXPECT_EQ(t.installFailure(), "The bundled app's signature is invalid");
  // Puts back the exact text that was signed, so the extra file is the sole difference in the next
  // attempt.
  writeText(t.companion.carried / "lib/data", "data 1.10");
  writeText(t.companion.carried / "extra", "x");
  EXPECT_EQ(t.installFailure(), "The bundled app's signature is invalid");
  fs::remove(t.companion.carried / "extra");
  // With the extra file gone, a listed file is now missing instead.
  fs::remove(t.companion.carried / "lib/data");
  EXPECT_EQ(t.installFailure(), "The bundled app's signature is invalid");
  t.carry("1.10");
  // The refused attempts left the installed 1.9 in place.
  EXPECT_EQ(t.companion.status().version, "1.9");

  // Never replaced under a running copy.
  pid_t child = ::fork();
  if (child == 0) {
    ::execl((installed / "Fenwa").c_str(), "Fenwa", "600", nullptr);
    ::_exit(127);
  }
  // fork returns before the child has started the new program, so the test waits until the copy is
  // seen running.
  ASSERT_TRUE(waitUntil([&] { return t.companion.running(); }));
  EXPECT_EQ(t.installFailure(), "Quit the running older version first");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been killed and reaped, so no running copy holds the update back.
  EXPECT_EQ(t.companion.install(), installed);
  EXPECT_EQ(t.companion.status().version, "1.10");
  EXPECT_EQ(readText(installed / "lib/data"), "data 1.10");
  // Counts names that begin with a dot: the install and the update must leave no hidden entry
  // beside the installed folder.
  int hidden = 0;
  for (const auto& e : fs::directory_iterator(t.home / "opt")) hidden += e.path().filename().string()[0] == '.';
  EXPECT_EQ(hidden, 0);
}

// The carried copy's MANIFEST and MANIFEST.sig are read through the
// regular-file reader: a FIFO nobody writes or a link to a device in their
// place makes the copy unsigned, and the check returns.
TEST(CompanionInstaller, AManifestThatIsNoFileSignsNothing) {
  Installer t;
  t.carry("1.0");
  // The untouched copy passes, so a refusal below comes from the replaced file.
  EXPECT_TRUE(signedCopy(t.companion.carried, t.publicKey));
  for (const char* file : {"MANIFEST", "MANIFEST.sig"})
    for (auto kind : {NotAFile::fifo, NotAFile::deviceLink}) {
      SCOPED_TRACE(std::string(file) + ": " + notAFileName(kind));
      t.carry("1.0");
      placeNotAFile(t.companion.carried / file, kind);
      // Starts as true, so a result that was never written fails the test. The lambda holds its
      // own copies and a share of the result, so a call that is still stuck would not reach into
      // this test's locals.
      auto signedOne = std::make_shared<bool>(true);
      ASSERT_TRUE(returnsAtAll([signedOne, copy = t.companion.carried, key = t.publicKey] {
        *signedOne = signedCopy(copy, key);
      }));
      EXPECT_FALSE(*signedOne);
    }
}

TEST(CompanionInstaller, HomeFallbackAndCopiesThatDoNotCount) {
  Installer t;
  writeText(t.home / "not-a-folder", "");
  // A path below a regular file cannot be created, which forces the install into .local/opt of the
  // home.
  t.companion.systemRoot = t.home / "not-a-folder/opt";
  t.carry("2.0");
  EXPECT_EQ(t.companion.install(), t.home / ".local/opt/Fenwa");
  EXPECT_TRUE(t.companion.status().installed);

  // Building a second Installer also points the XDG variables at its home, where the entries below
  // are written.
  Installer u;
  // Both places hold a runnable program and are named by a desktop entry, yet neither the trash
  // nor a carried copy under installers counts as installed.
  for (const auto& place : {u.home / ".local/share/Trash/files/Fenwa", u.home / "usr/share/zarn-nimbar/installers/Fenwa"}) {
    fs::create_directories(place);
    fs::copy_file("/bin/sleep", place / "Fenwa");
    writeText(u.home / ".local/share/applications" / (fenwaBundle() + ".desktop"),
              "[Desktop Entry]\nExec=" + (place / "Fenwa").string() + "\n");
    EXPECT_FALSE(u.companion.status().installed) << place;
  }
  // The trash folder exists since the loop above, so it is refused for where it lies, not for
  // being absent.
  EXPECT_FALSE(companionInstall({u.home / "nowhere", u.home / ".local/share/Trash/files/Fenwa"}));
  EXPECT_EQ(companionInstall({u.home / "nowhere", u.home.path()}), u.home.path());
}

TEST(CompanionPeer, ReplacedExecutableIsRefused) {
  Installer t;
  t.carry("1.0");
  const auto folder = t.companion.install();
  pid_t child = ::fork();
  if (child == 0) {
    ::execl((folder / "Fenwa").c_str(), "Fenwa", "600", nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(waitUntil([&] { return t.companion.running(); }));
  EXPECT_TRUE(fenwaCheckPeer(child, ::getuid(), fenwaBundle(), t.home.path()).trusted);
  // The process is the same in these three checks; one argument at a time is wrong, and the reason
  // tells which.
  EXPECT_EQ(fenwaCheckPeer(child, ::getuid(), "other.app", t.home.path()).reason, "no companion installed");
  EXPECT_EQ(fenwaCheckPeer(child, ::getuid(), "bad id!", t.home.path()).reason, "invalid identifier");
  EXPECT_EQ(fenwaCheckPeer(child, ::getuid() + 1, fenwaBundle(), t.home.path()).reason, "another user");
  fs::copy_file("/bin/sleep", folder / "Fenwa.new");
  // The rename puts a new file under the old name while the process keeps running the old one. The
  // bytes are equal, so the refusal rests on the file's identity and not on its content.
  fs::rename(folder / "Fenwa.new", folder / "Fenwa");
  EXPECT_EQ(fenwaCheckPeer(child, ::getuid(), fenwaBundle(), t.home.path()).reason,
            "deleted or replaced executable");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Linux gives out no process id this high, so this asks about a process that does not exist.
  EXPECT_FALSE(fenwaCheckPeer(999999999, ::getuid(), fenwaBundle(), t.home.path()).trusted);
}

// A peer at the other end of a real Unix socket: a child that takes the
// ids of `user` when given, connects, then runs `program` through a
// descriptor opened before (a folder the user cannot search is no
// hindrance), holding the connection.
class SocketPeer {
 public:
  SocketPeer(const std::string& name, const fs::path& program, std::optional<uid_t> user) {
    const sockaddr_un address = abstractAddress(name);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding and listening come before the fork, so the child's connect finds a listener
    // whichever process runs first.
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    // Opened while the test still has its own rights. Close-on-exec suits a binary; a script
    // started this way could not be read by its interpreter.
    const int image = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    child_ = ::fork();
    if (child_ == 0) {
      // The group goes first, because after setuid to an ordinary user the process may no longer
      // change it.
      if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(125);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // kept across the exec
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(126);
      char* const argv[] = {const_cast<char*>("peer"), const_cast<char*>("600"), nullptr};
      ::fexecve(image, argv, environ);
      ::_exit(127);
    }
    ::close(image);
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(connection_, 0);
    // The program runs once /proc shows another executable than this test's.
    const auto self = fs::read_symlink("/proc/self/exe");
    // Until the exec is done the child still shows the test's own executable, and a check would
    // judge the wrong program. A failed read counts as not yet.
    EXPECT_TRUE(waitUntil([&] {
      std::error_code ec;
      const auto exe = fs::read_symlink("/proc/" + std::to_string(child_) + "/exe", ec);
      return !ec && exe != self;
    }));
  }
  ~SocketPeer() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ::close(connection_);
    ::close(listener_);
  }
  // A copy would kill the same child and close the same descriptors a second time.
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  std::optional<std::pair<pid_t, uid_t>> credentials() const { return socketPeer(connection_); }

 private:
  // The name starts at index 1 behind a zero byte, which on Linux marks an abstract address that
  // leaves no file behind. Longer names are cut. The whole structure's size counts as the address
  // length, so bind and connect must pass the same size.
  static sockaddr_un abstractAddress(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
    return address;
  }

  int listener_ = -1;
  int connection_ = -1;
  pid_t child_ = -1;
};

// The exported check on the process at the other end of a socket: only the
// program the identifier's desktop entry starts, run by this user, passes.
TEST(CompanionPeer, VerifyPeerRefusesAnotherUserAndAnotherProgram) {
  if (::getuid() != 0) GTEST_SKIP() << "a peer of another user needs root to start";
  TempHome home;
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
  const std::string id = "org.example.PeerCheck";
  const auto program = home / "opt/Peer";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  writeText(home / ".local/share/applications" / (id + ".desktop"),
            "[Desktop Entry]\nType=Application\nExec=\"" + program.string() + "\" %U\n");
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_TRUE(nobody);
  // Abstract names are shared between processes, so the process id keeps two test runs apart. The
  // cases can reuse the name because each peer closes its listener before the next is built.
  const std::string socketName = "zarn-peer-check-" + std::to_string(::getpid());

  // The first case passes; the other two differ from it in one point each, the user or the
  // program.
  const struct {
    const char* name;
    fs::path program;
    std::optional<uid_t> user;
    bool trusted;
  } cases[] = {
      {"the entry's program, this user", program, std::nullopt, true},
      {"the entry's program, another user", program, nobody->pw_uid, false},
      {"another program, this user", "/bin/sleep", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPeer peer(socketName, c.program, c.user);
    const auto credentials = peer.credentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->second, c.user.value_or(::getuid()));
    EXPECT_EQ(zarnVerifyPeer(credentials->first, id), c.trusted);
    EXPECT_FALSE(zarnVerifyPeer(credentials->first, "org.example.Other")) << "no entry for that identifier";
  }
}

TEST(NimbarFenwa, BackgroundStartAtMostOnceAMinute) {
  Installer t;
  t.carry("1.0");
  t.companion.install();
  NimbarFenwa fenwa(t.companion);
  auto now = std::chrono::steady_clock::now();
  // The clock reads `now` by reference, so the test moves time by adding to it.
  fenwa.setClock([&] { return now; });
  int launches = 0;
  fenwa.setLauncher([&](const std::vector<std::string>& args, bool activate) {
    EXPECT_EQ(args, std::vector<std::string>{"--nimbar-background"});
    EXPECT_FALSE(activate);
    ++launches;
  });
  fenwa.openInBackground();
  now += std::chrono::seconds(59);
  fenwa.openInBackground();
  EXPECT_EQ(launches, 1);
  // This is 61 seconds after the launch but 2 after the refused call, so a refused call does not
  // restart the minute.
  now += std::chrono::seconds(2);
  fenwa.openInBackground();
  EXPECT_EQ(launches, 2);
  now += std::chrono::seconds(120);
  // The minute is long over here, so it is the connection that holds the start back.
  fenwa.setConnected(true);
  fenwa.openInBackground();
  EXPECT_EQ(launches, 2);

  // Nothing is carried or installed for this one, so a background start launches nothing and the
  // action offered is the download.
  NimbarFenwa absent(Installer().companion);
  absent.setLauncher([&](const std::vector<std::string>&, bool) { ++launches; });
  absent.openInBackground();
  EXPECT_EQ(launches, 2);
  std::string opened;
  absent.setOpenURL([&](const std::string& url) { opened = url; });
  absent.perform(*fenwaAction(absent.status(), false));
  EXPECT_TRUE(opened.ends_with("/download")) << opened;
}

TEST(NimbarFenwa, ActionsTitlesAndAlerts) {
  CompanionStatus s;
  // A connected companion needs no action, whatever the status says.
  EXPECT_EQ(fenwaAction(s, true), std::nullopt);
  EXPECT_EQ(fenwaAction(s, false), FenwaAction::download);
  s.installed = true;
  EXPECT_EQ(fenwaAction(s, false), FenwaAction::open);
  // The flags pile up from here without being cleared, which shows the order of preference: update
  // before install, install before open, and download when none is set.
  s.canInstall = true;
  EXPECT_EQ(fenwaAction(s, false), FenwaAction::install);
  s.canUpdate = true;
  s.running = true;
  EXPECT_EQ(fenwaAction(s, false), FenwaAction::update);
  EXPECT_EQ(fenwaActionTitle(FenwaAction::download, false), "Download Fenwa");
  EXPECT_EQ(fenwaActionTitle(FenwaAction::update, true), "Installing…");

  AgentSession inApp;
  inApp.fenwaRun = "run-1";
  AgentSession terminal;
  // A session with a `fenwaRun` is silent here when the second argument is true; one without it
  // still alerts.
  EXPECT_FALSE(agentAlertsOnNimbar(inApp, true));
  EXPECT_TRUE(agentAlertsOnNimbar(inApp, false));
  EXPECT_TRUE(agentAlertsOnNimbar(terminal, true));
  EXPECT_FALSE(fenwaIsFrontmost(std::nullopt));
}

}  // namespace
}  // namespace nimbar::test
