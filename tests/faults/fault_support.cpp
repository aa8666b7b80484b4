#include "faults/fault_support.h"
#include "scratch_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace faults {

TmpfsMount::TmpfsMount(const std::string& size) {
  dir_ = NewScratchFolder("tmpfs");
  const std::string options = "size=" + size + ",mode=0755";
  if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = std::string("mount tmpfs: ") + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

size_t FillUp(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::string chunk(64 * 1024, 'f');
  size_t total = 0;
  for (size_t piece = chunk.size(); piece > 0;) {
    ssize_t n = write(fd, chunk.data(), piece);
    if (n > 0) {
      total += static_cast<size_t>(n);
    } else if (n < 0 && errno == ENOSPC) {
      piece /= 2;  // down to the last byte that fits
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  close(fd);
  return total;
}

FolderServer::FolderServer(const std::string& dir, std::vector<std::string> extraArgs)
    : dir_(dir), db_(dir + "/TavrinDb.db"), work_(dir + "/work"), extra_(std::move(extraArgs)) {
  std::filesystem::create_directories(dir_);
  log_ = "/tmp/mervane-faults-" + std::to_string(getpid()) + "-" + std::to_string(e2e::FreePort()) + ".log";
  std::string out;
  if (RunMervane({"db", "init", "--db", db_, "--demo"}, &out) != 0) throw std::runtime_error("db init: " + out);
  port_ = e2e::FreePort();
}

FolderServer::~FolderServer() {
  if (pid_ > 0) Kill();
  std::error_code ec;
  std::filesystem::remove(log_, ec);
}

void FolderServer::Launch() {
  std::vector<std::string> args = {"serve", "--db", db_, "--port", std::to_string(port_), "--listen", "127.0.0.1",
                                   "--work-folder", work_, "--network", "always", "--log-level", "debug", "--web-port", "0"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_ = SpawnMervane(prefix_, args, log_);
}

bool FolderServer::WaitListening(std::chrono::milliseconds timeout) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    Client probe(port_);
    if (probe.Connected()) return true;
    if (!Alive()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void FolderServer::Start() {
  Launch();
  if (!WaitListening(std::chrono::seconds(10))) throw std::runtime_error("server did not start listening: " + Log());
}

void FolderServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExit(pid_, std::chrono::seconds(10));
  pid_ = -1;
}

int FolderServer::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = WaitExit(pid_, std::chrono::seconds(10));
  pid_ = -1;
  return status;
}

bool FolderServer::Alive() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::string FolderServer::Log() const {
  std::ifstream f(log_);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

ExamClass::ExamClass(uint16_t port, int students, std::string address) : port_(port), address_(std::move(address)) {
  ids_.push_back("t1");
  for (int i = 1; i <= students; ++i) ids_.push_back("s" + std::to_string(i));
}

bool ExamClass::Send(size_t who, const std::string& path, const std::string& body, std::string* answer) {
  Response r;
  clients_[who]->Send(Request(path, ids_[who], body));
  r = clients_[who]->Read(std::chrono::seconds(20));
  if (!r.Ok) return false;
  ++Requests;
  *answer = r.Body;
  LastAnswer = r.Body;
  if (JsonMember(r.Body, "resultCode") == "2") ++Refusals[JsonMember(r.Body, "resultMsg")];
  return true;
}

bool ExamClass::LogIn() {
  clients_.clear();
  for (size_t i = 0; i < ids_.size(); ++i) {
    clients_.push_back(std::make_unique<Client>(port_, "", address_));
    if (!clients_.back()->Connected()) return false;
    std::string answer;
    if (!Send(i, "/Account/Login", "userid=" + ids_[i] + "&password=123456", &answer)) return false;
    // A second login of an account still marked online is refused, but its
    // session from this address goes on.
  }
  return true;
}

bool ExamClass::Start(const std::string& name, bool* acked) {
  std::string answer;
  if (!Send(0, "/Exam/StartDoTest", "paperid=arith-1&name=" + name, &answer)) return false;
  *acked = JsonMember(answer, "resultCode") == "1";
  (*acked ? StartsAcked : StartsRefused).insert(name);
  return true;
}

bool ExamClass::AnswerEverything() {
  for (size_t who = 1; who < ids_.size(); ++who) {
    for (int guard = 0; guard < 50; ++guard) {
      std::string poll;
      if (!Send(who, "/Pad/GetOrderList", "", &poll)) return false;
      ParsedJson j = ParseJson(poll);
      if (!j.Ok || !j.Root["resultData"].isArray() || j.Root["resultData"].empty()) break;
      const Json::Value& cmd = j.Root["resultData"][0];
      std::string done;
      if (!Send(who, "/Pad/OrderComplete", "fid=" + cmd["FID"].asString(), &done)) return false;
      if (cmd["FOrderType"].asString() != "startdotest") continue;
      const std::string paperId = cmd["FOrderContent"].asString();
      std::string paper;
      if (!Send(who, "/Exam/GetStudentPaper", "paperid=" + paperId, &paper)) return false;
      ParsedJson p = ParseJson(paper);
      if (!p.Ok || JsonMember(paper, "resultCode") != "1") continue;
      std::string sheet = "{\"FID\":\"" + paperId + "\",\"resultdata\":[";
      const Json::Value& questions = p.Root["resultData"]["QuestionData"];
      for (Json::ArrayIndex q = 0; q < questions.size(); ++q) {
        if (q) sheet += ",";
        sheet += "{\"FQuestionID\":\"" + questions[q]["FQuestionID"].asString() + "\",\"FAnswer\":\"B\"}";
      }
      sheet += "]}";
      std::string posted;
      if (!Send(who, "/Exam/PostAnswer", "answer=" + sheet, &posted)) return false;
      if (JsonMember(posted, "resultCode") == "1") {
        SubmitsAcked.insert(paperId);
      } else if (JsonMember(posted, "resultMsg") != "operation failure,please do not submit again") {
        SubmitsRefused.insert(paperId);
      }
    }
  }
  return true;
}

namespace {
void ExpectNone(std::vector<std::string>& problems, const std::string& dbPath, const std::string& what,
                const std::string& sql) {
  for (const auto& row : QueryRows(dbPath, sql)) {
    std::string line = what + ":";
    for (const std::string& field : row) line += " " + field;
    problems.push_back(line);
  }
}
}  // namespace

std::vector<std::string> CheckExamTables(const std::string& db, const ExamClass& cls) {
  std::vector<std::string> problems;
  ExpectNone(problems, db, "record whose paper count is off",
             "SELECT r.FID, r.FManCount, COUNT(p.FID) FROM Exam_Record r LEFT JOIN Exam_StudentPaper p "
             "ON p.FRecordID = r.FID GROUP BY r.FID HAVING COUNT(p.FID) <> r.FManCount OR r.FManCount < 1");
  ExpectNone(problems, db, "paper without its record",
             "SELECT p.FID FROM Exam_StudentPaper p WHERE NOT EXISTS (SELECT 1 FROM Exam_Record r WHERE r.FID = p.FRecordID)");
  ExpectNone(problems, db, "paper without all its answer rows",
             "SELECT p.FID, COUNT(a.FID) FROM Exam_StudentPaper p LEFT JOIN Exam_StudentAnswer a "
             "ON a.FStudentPaperID = p.FID GROUP BY p.FID "
             "HAVING COUNT(a.FID) <> (SELECT COUNT(*) FROM Exam_Questions q WHERE q.FPaperID = p.FPaperID)");
  ExpectNone(problems, db, "answer row without its paper",
             "SELECT a.FID FROM Exam_StudentAnswer a WHERE NOT EXISTS "
             "(SELECT 1 FROM Exam_StudentPaper p WHERE p.FID = a.FStudentPaperID)");
  ExpectNone(problems, db, "start command for no paper",
             "SELECT o.FID, o.FOrderContent FROM Order_List o WHERE o.FOrderType = 'startdotest' AND NOT EXISTS "
             "(SELECT 1 FROM Exam_StudentPaper p WHERE p.FID = o.FOrderContent)");
  ExpectNone(problems, db, "submitted paper with answers missing or a total that is not their sum",
             "SELECT p.FID FROM Exam_StudentPaper p WHERE p.FIsPost = 1 AND ("
             "EXISTS (SELECT 1 FROM Exam_StudentAnswer a WHERE a.FStudentPaperID = p.FID "
             "AND IFNULL(a.FStudentAnswer, '') <> 'B') OR IFNULL(p.FStudentScore, 0) <> "
             "(SELECT IFNULL(SUM(a.FStudentScore), 0) FROM Exam_StudentAnswer a WHERE a.FStudentPaperID = p.FID) "
             "OR IFNULL(p.FPostTime, '') = '')");
  ExpectNone(problems, db, "paper not submitted but with answers stored",
             "SELECT p.FID FROM Exam_StudentPaper p WHERE IFNULL(p.FIsPost, 0) = 0 AND EXISTS "
             "(SELECT 1 FROM Exam_StudentAnswer a WHERE a.FStudentPaperID = p.FID "
             "AND (IFNULL(a.FStudentAnswer, '') <> '' OR IFNULL(a.FStudentScore, 0) <> 0))");
  ExpectNone(problems, db, "record whose count of submitted papers is off",
             "SELECT r.FID, r.FPostCount FROM Exam_Record r WHERE IFNULL(r.FPostCount, 0) <> "
             "(SELECT COUNT(*) FROM Exam_StudentPaper p WHERE p.FRecordID = r.FID AND p.FIsPost = 1)");
  ExpectNone(problems, db, "exam started twice", "SELECT FName, COUNT(*) FROM Exam_Record GROUP BY FName HAVING COUNT(*) > 1");
  std::set<std::string> started, submitted;
  for (const auto& row : QueryRows(db, "SELECT FName FROM Exam_Record")) started.insert(row[0]);
  for (const auto& row : QueryRows(db, "SELECT FID FROM Exam_StudentPaper WHERE FIsPost = 1")) submitted.insert(row[0]);
  for (const std::string& name : cls.StartsAcked)
    if (!started.count(name)) problems.push_back("acknowledged start lost: " + name);
  for (const std::string& id : cls.SubmitsAcked)
    if (!submitted.count(id)) problems.push_back("acknowledged submission lost: " + id);
  for (const std::string& name : cls.StartsRefused)
    if (started.count(name)) problems.push_back("refused start stored: " + name);
  for (const std::string& id : cls.SubmitsRefused)
    if (submitted.count(id) && !cls.SubmitsAcked.count(id)) problems.push_back("refused submission stored: " + id);
  return problems;
}

std::string IntegrityCheck(const std::string& dbPath) {
  auto rows = QueryRows(dbPath, "PRAGMA integrity_check");
  std::string out;
  for (const auto& row : rows)
    for (const std::string& f : row) out += (out.empty() ? "" : "; ") + f;
  return out;
}

}  // namespace faults
