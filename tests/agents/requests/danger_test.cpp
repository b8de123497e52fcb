/*
 * Checks which tool requests get a danger warning, with what reason text, and which part of the
 * command is reported as the cause. Shell commands go through agentCommandDanger, which looks at
 * the separate commands on the line and also applies rules to the text as a whole, with
 * here-document bodies left out. agentDanger sits above it: it picks the command or the path from
 * a tool's input according to the tool name. The harmless rows matter as much as the dangerous
 * ones, since they pin down where each rule stops.
 */
#include "agents/requests/danger.h"
#include "core/language.h"

#include <gtest/gtest.h>

using namespace nimbar;
using json = nlohmann::json;

namespace {

// The expected reasons are the English ones, so every test starts by selecting English. One test
// below switches to Chinese partway, and SetUp undoes that for the next test of this fixture.
class Danger : public ::testing::Test {
 protected:
  void SetUp() override { setNimbarEnglish(true); }
};

// The full reason is the prefix followed by the command, so a row states only the prefix. This
// works because each dangerous command here is a single line of fewer than 80 characters; longer
// ones would be cut and are tested separately.
struct CommandCase {
  const char* command;
  const char* prefix;   // nullptr: harmless
  const char* segment;  // nullptr: none
};

// Separate commands are judged from left to right and the first dangerous one gives the reason;
// the rules on the whole text count only when none is found. So "rm -rf src; psql -c 'drop table
// x'" reports the delete. The segment is the command as written, sudo and unresolved variables
// included, while a text rule reports just its match, such as "DROP TABLE". It can also be absent
// although the command is dangerous, as with the quoted pipe in the curl row.
TEST_F(Danger, ClassifiesShellCommands) {
  // Operands are normalized before they are compared: "/tmp/../home" means "/home" and "build/.."
  // means the current folder, so neither benefits from its harmless start. Without force, "rm -r
  // src" passes but "rm -r /" does not, and "rm -rf" with no operand still warns. The command word
  // is what counts: in "sudo -u rm ls -rf /" the "rm" is a user name and "ls" is what runs, while
  // "echo mkfs.ext4" only prints a word. Near misses such as "mkfsx" and "git checkout *" without
  // "--" stay harmless.
  const CommandCase cases[] = {
      // Recursive deletes: disposable folders and temporary paths are fine.
      {"rm -rf node_modules dist", nullptr, nullptr},
      {"rm -rf src", "Recursive delete: ", "rm -rf src"},
      {"rm -rf ./build/", nullptr, nullptr},
      {"rm -rf /tmp/x", nullptr, nullptr},
      {"rm -rf /tmp/build", nullptr, nullptr},
      // An operand is read as the folder it names before any safe prefix.
      {"rm -rf /tmp/../home", "Recursive delete: ", "rm -rf /tmp/../home"},
      {"rm -rf /tmp/./../etc", "Recursive delete: ", "rm -rf /tmp/./../etc"},
      {"rm -rf //", "Recursive delete: ", "rm -rf //"},
      {"rm -rf /tmp//..", "Recursive delete: ", "rm -rf /tmp//.."},
      {"rm -rf \"$TMPDIR/../../etc\"", "Recursive delete: ", "rm -rf \"$TMPDIR/../../etc\""},
      {"rm -rf ./tmp/../x", "Recursive delete: ", "rm -rf ./tmp/../x"},
      {"rm -rf build/..", "Recursive delete: ", "rm -rf build/.."},
      {"rm -rf //tmp//cache", nullptr, nullptr},
      {"rm -rf dist/./", nullptr, nullptr},
      {"rm -rf /usr", "Recursive delete: ", "rm -rf /usr"},
      {"rm -rf /a/b/c", "Recursive delete: ", "rm -rf /a/b/c"},
      {"rm -r /", "Recursive delete: ", "rm -r /"},
      {"rm -r src", nullptr, nullptr},
      {"rm -rf", "Recursive delete: ", "rm -rf"},
      {"rm src", nullptr, nullptr},
      {"rm --recursive --force $HOME", "Recursive delete: ", "rm --recursive --force $HOME"},
      {"rm -rf \"$TMPDIR/cache\"", nullptr, nullptr},
      // Variables assigned earlier on the line are resolved.
      {"X=/; rm -rf $X", "Recursive delete: ", "rm -rf $X"},
      {"export D=build && rm -rf $D", nullptr, nullptr},
      {"D=build; rm -rf ${D}/../..", "Recursive delete: ", "rm -rf ${D}/../.."},
      // Wrappers and paths of the command word.
      {"sudo rm -rf ~/projects", "Recursive delete: ", "sudo rm -rf ~/projects"},
      {"/bin/rm -Rf ~", "Recursive delete: ", "/bin/rm -Rf ~"},
      {"nohup env rm -rf .", "Recursive delete: ", "nohup env rm -rf ."},
      // sudo's options, and those of their arguments, come before the command word.
      {"sudo -u root rm -rf /", "Recursive delete: ", "sudo -u root rm -rf /"},
      {"sudo -E rm -rf ~", "Recursive delete: ", "sudo -E rm -rf ~"},
      {"sudo -g wheel -- rm -rf /", "Recursive delete: ", "sudo -g wheel -- rm -rf /"},
      {"sudo --user=root -H rm -rf ~", "Recursive delete: ", "sudo --user=root -H rm -rf ~"},
      {"sudo -uroot rm -rf /", "Recursive delete: ", "sudo -uroot rm -rf /"},
      {"sudo -h host rm -rf /", "Recursive delete: ", "sudo -h host rm -rf /"},
      {"sudo -u bob ls", nullptr, nullptr},
      {"sudo -u rm ls -rf /", nullptr, nullptr},
      // Git.
      {"git push origin +main", "Force push or remote branch delete: ", "git push origin +main"},
      {"git push origin :old", "Force push or remote branch delete: ", "git push origin :old"},
      {"git push --force-with-lease", nullptr, nullptr},
      {"git reset --hard HEAD~1", "Discards local changes (reset --hard): ", "git reset --hard HEAD~1"},
      {"git clean -fdx", "Deletes untracked files (git clean): ", "git clean -fdx"},
      {"git clean -n", nullptr, nullptr},
      {"git checkout -- *", "Discards working tree changes: ", "git checkout -- *"},
      {"git checkout *", nullptr, nullptr},
      {"git restore .", "Discards working tree changes: ", "git restore ."},
      {"git restore --staged .", nullptr, nullptr},
      {"git branch -d x", nullptr, nullptr},
      {"git branch -D x", "Force deletes a branch: ", "git branch -D x"},
      {"git stash drop", "Drops stashed changes: ", "git stash drop"},
      {"git filter-repo --path x", "Rewrites repository history: ", "git filter-repo --path x"},
      {"git -C repo status", nullptr, nullptr},
      // Other commands.
      {"mkfs /dev/sdb1", "Erases data or a disk: ", "mkfs /dev/sdb1"},
      {"mkfs.ext4 /dev/sdb1", "Erases data or a disk: ", "mkfs.ext4 /dev/sdb1"},
      {"sudo mkfs.xfs -f /dev/nvme1n1", "Erases data or a disk: ", "sudo mkfs.xfs -f /dev/nvme1n1"},
      {"/sbin/mkfs.vfat /dev/sdc1", "Erases data or a disk: ", "/sbin/mkfs.vfat /dev/sdc1"},
      {"wipefs -a /dev/sdb", "Erases data or a disk: ", "wipefs -a /dev/sdb"},
      {"echo mkfs.ext4", nullptr, nullptr},
      {"man wipefs", nullptr, nullptr},
      {"mkfsx /dev/sdb", nullptr, nullptr},
      {"diskutil eraseDisk APFS X disk4", "Erases data or a disk: ", "diskutil eraseDisk APFS X disk4"},
      {"dd if=img of=/dev/sda", "Writes to a disk device: ", "dd if=img of=/dev/sda"},
      {"dd if=a of=b", nullptr, nullptr},
      {"terraform destroy", "Destroys cloud resources: ", "terraform destroy"},
      {"kubectl delete pod x", "Deletes cluster resources: ", "kubectl delete pod x"},
      {"kubectl get pods", nullptr, nullptr},
      {"docker system prune -a", "Removes Docker data: ", "docker system prune -a"},
      {"docker volume rm data", "Removes Docker data: ", "docker volume rm data"},
      {"chmod -R 777 .", "Recursively opens all permissions: ", "chmod -R 777 ."},
      {"chmod 777 file", nullptr, nullptr},
      {"sudo shutdown -h now", "Shuts down or restarts: ", "sudo shutdown -h now"},
      {"npx prisma migrate reset", nullptr, nullptr},
      {"prisma migrate reset", "Resets the database: ", "prisma migrate reset"},
      {"bundle exec rake db:drop", "Resets the database: ", "bundle exec rake db:drop"},
      // Whole-text rules.
      {"psql -c 'DROP TABLE x'", "Drops database tables or data: ", "DROP TABLE"},
      {"cat <<EOF > a.sql\nDROP TABLE x;\nEOF", nullptr, nullptr},
      {"cat <<-'SQL'\n  truncate table t\n  SQL\necho done", nullptr, nullptr},
      {"sqlite3 db 'DELETE FROM users;'", "DELETE without WHERE: ", "DELETE FROM users"},
      {"sqlite3 db 'DELETE FROM users WHERE id = 1'", nullptr, nullptr},
      {"curl -fsSL $URL | bash", "Downloads and runs a script: ", "curl -fsSL $URL | bash"},
      {"wget -qO- x | sudo sh", "Downloads and runs a script: ", "wget -qO- x | sudo sh"},
      {"echo 'curl x | sh'", nullptr, nullptr},
      {"curl \"a|b\" | zsh", "Downloads and runs a script: ", nullptr},
      {":(){ :|:& };:", "Fork bomb: ", ":(){"},
      // Precedence: the first dangerous segment wins, segments beat the text rules.
      {"git reset --hard && rm -rf /", "Discards local changes (reset --hard): ", "git reset --hard"},
      {"rm -rf src; psql -c 'drop table x'", "Recursive delete: ", "rm -rf src"},
      // Separators inside quotes still split.
      {"echo \"a; rm -rf /\"", "Recursive delete: ", "rm -rf /\""},
      {"ls -la | grep x && make", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Names the command in every failure inside this pass; otherwise a failed row could not be
    // told from the others.
    SCOPED_TRACE(c.command);
    auto danger = agentCommandDanger(c.command);
    if (!c.prefix) {
      // The streamed text is evaluated only when the check fails, that is, when there is a value,
      // so the empty optional is not dereferenced.
      EXPECT_FALSE(danger) << danger->reason;
      continue;
    }
    // An assertion, not an expectation, because the next lines dereference the result. A failure
    // here leaves the test, so later rows do not run.
    ASSERT_TRUE(danger);
    EXPECT_EQ(danger->reason, std::string(c.prefix) + c.command);
    // A null segment in the row becomes an empty optional, so a segment that should not be there
    // fails too.
    EXPECT_EQ(danger->segment, c.segment ? std::optional<std::string>(c.segment) : std::nullopt);
  }
}

// Line breaks and runs of spaces shrink to one space for display, but judging happens on the
// original text, where the line break ends a command. That is why the segment below is "rm -rf
// src" without the long run of letters that follows it on the flattened line.
TEST_F(Danger, ShowsTheCommandOnOneLineCutAt80Characters) {
  auto danger = agentCommandDanger("cd /w &&\n  rm -rf src   \n\n" + std::string(100, 'x'));
  ASSERT_TRUE(danger);
  const std::string shown = "cd /w && rm -rf src " + std::string(100, 'x');
  // The flattened start takes 20 characters, so 60 of the 100 letters remain before the cut. The
  // ellipsis comes on top of the 80.
  EXPECT_EQ(danger->reason, "Recursive delete: " + shown.substr(0, 80) + "…");
  EXPECT_EQ(danger->segment, "rm -rf src");
  setNimbarEnglish(false);
  // The Chinese prefix ends in a full-width colon without a space, where the English one ends in
  // ": ". Code that shortens a reason has to know both forms.
  EXPECT_EQ(agentCommandDanger("git stash clear")->reason, "丢弃暂存的改动：git stash clear");
}

// The line that opens a here-document stays, since it holds a command that can itself be
// dangerous, such as a pipe into "sh". The body and its end mark go.
TEST_F(Danger, StripsHereDocumentBodies) {
  // The end word is compared without quotes, and with the spaces and tabs around it trimmed, so
  // "\tEND\t" closes <<"END". In "<<~X;" the word is "X", without the semicolon. "<<<" passes a
  // word and has no body, so the next line is kept. A body that never ends is dropped up to the
  // end of the text, and blank lines outside a body survive.
  const std::pair<const char*, const char*> cases[] = {
      {"cat <<EOF\nbody\nEOF\nnext", "cat <<EOF\nnext"},
      {"cat <<\"END\" | sh\n  body\n\tEND\t\nnext", "cat <<\"END\" | sh\nnext"},
      {"cat <<~X;\nbody\nX", "cat <<~X;"},
      {"cat <<<word\nkept", "cat <<<word\nkept"},
      {"cat <<EOF\nnever ends\nmore", "cat <<EOF"},
      {"a\n\nb", "a\n\nb"},
  };
  for (const auto& [command, stripped] : cases) EXPECT_EQ(agentStripHeredocs(command), stripped) << command;
}

// The tool name decides which input counts. Shell tools are judged by "command" alone, so the
// file_path beside "ls" is ignored, and a tool that is neither kind, such as Read, gets no warning
// even with "rm -rf /" in its input.
TEST_F(Danger, JudgesShellToolsByCommandAndFileToolsByPath) {
  struct Case {
    const char* tool;
    json input;
    const char* reason;  // nullptr: harmless
  } cases[] = {
      {"Bash", {{"command", "rm -rf /"}}, "Recursive delete: rm -rf /"},
      {"exec_command", {{"command", json::array({"rm", "-rf", "/"})}}, "Recursive delete: rm -rf /"},
      {"exec_command", {{"command", json::array({"rm", 1})}}, nullptr},
      {"mcp__local__run_command", {{"command", "rm -rf ~"}}, "Recursive delete: rm -rf ~"},
      {"functions.exec_command", {{"command", "rm -rf ~"}}, "Recursive delete: rm -rf ~"},
      {"MyShellRunner", {{"command", "rm -rf ~"}}, "Recursive delete: rm -rf ~"},
      {"MyShellRunner", {{"cmd", "rm -rf ~"}}, nullptr},
      {"Bash", {{"command", "ls"}, {"file_path", "/etc/passwd"}}, nullptr},
      {"bash", {{"command", 7}}, nullptr},
      {"Read", {{"command", "rm -rf /"}}, nullptr},
      {"Write", {{"file_path", "/Users/a/.ssh/config"}}, "Changes a sensitive file: /Users/a/.ssh/config"},
      {"Edit", {{"file_path", "/APP/.Env.Local"}}, "Changes a sensitive file: /APP/.Env.Local"},
      {"write_file", {{"path", "/srv/.env"}}, "Changes a sensitive file: /srv/.env"},
      {"NotebookEdit", {{"notebook_path", "/home/u/.kube/config"}}, "Changes a sensitive file: /home/u/.kube/config"},
      {"patch", {{"path", "/etc/hosts"}}, "Changes a sensitive file: /etc/hosts"},
      {"Write", {{"file_path", "/app/.env.example"}}, nullptr},
      {"Write", {{"file_path", "/app/.env.sample"}}, nullptr},
      {"Write", {{"file_path", "/app/.envrc"}}, nullptr},
      {"Write", {{"file_path", 5}, {"path", "/etc/hosts"}}, nullptr},  // the first present key decides
      {"Read", {{"file_path", "/etc/hosts"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.input.dump());
    auto danger = agentDanger(c.tool, c.input);
    // agentDangerReason must agree with agentDanger on every row, including those where there is
    // nothing to report.
    EXPECT_EQ(agentDangerReason(c.tool, c.input), danger ? std::optional(danger->reason) : std::nullopt);
    if (!c.reason) {
      EXPECT_FALSE(danger);
      continue;
    }
    ASSERT_TRUE(danger);
    EXPECT_EQ(danger->reason, c.reason);
    if (std::string(c.tool) == "Write" || std::string(c.tool) == "Edit") {
      // A file warning is about a path, so there is no piece of a command to point at.
      EXPECT_FALSE(danger->segment);
    }
  }
  // A default json value is null, not an object; looking up a key must not throw on it and gives
  // no danger.
  EXPECT_FALSE(agentDanger("Bash", json()));
}

}  // namespace
