// A real slapd for the tests: Debian's package on a loopback port, with its
// config, data and a certificate made here in a folder of its own, holding a
// small school: staff and a class (groupOfNames by member, posixGroup by
// memberUid), one account in neither, names with accents.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "scratch_folder.h"

namespace e2e {

inline constexpr char kSlapd[] = "/usr/sbin/slapd";
inline constexpr char kSchoolBase[] = "dc=school,dc=test";
inline constexpr char kStaffGroup[] = "cn=staff,ou=groups,dc=school,dc=test";
inline constexpr char kClassGroup[] = "cn=class-4b,ou=groups,dc=school,dc=test";

// Why the directory's tests cannot run here, or "" when they can.
inline std::string SlapdMissing() {
  if (access(kSlapd, X_OK) != 0) return "slapd is not installed (scripts/setup.sh --test installs it)";
  if (access("/usr/bin/openssl", X_OK) != 0) return "openssl is not installed";
  return {};
}

// Accounts of the school (uid, password); names are in the LDIF below.
struct SchoolAccount {
  const char* Uid;
  const char* Password;
  const char* Name;  // as the server should show it
  const char* Role;  // "" for the outsider
};
inline const SchoolAccount kAnna{"anna", "äpfel-1", "Anna Müller", "student"};
inline const SchoolAccount kBo{"bo", "bo-pw", "Bo Ångström", "student"};
inline const SchoolAccount kTherese{"tbrun", "craie-22", "Thérèse Brun", "teacher"};  // cn only
inline const SchoolAccount kOlaf{"olaf", "olaf-pw", "Olaf Öberg", ""};
// In the class, but with an id no account may have (a blank).
inline const SchoolAccount kMia{"mia lu", "mia-pw", "Mia Lu", "student"};

class Slapd {
 public:
  Slapd() {
    dir_ = NewScratchFolder("slapd");
    port_ = FreePort();
    tlsPort_ = FreePort();
    std::filesystem::create_directories(dir_ + "/data");
    MakeCertificates();
    Write("slapd.conf", Config());
    Write("school.ldif", School());
    std::string out;
    if (RunProgram({"/usr/sbin/slapadd", "-f", dir_ + "/slapd.conf", "-l", dir_ + "/school.ldif"}, &out) != 0)
      throw std::runtime_error("slapadd: " + out);
    Start(true);
  }
  ~Slapd() {
    Stop();
    std::filesystem::remove_all(dir_);
  }
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  // Starts slapd and waits until it takes connections. On the first start a
  // port another process took meanwhile moves it to fresh ones; a restart
  // keeps its ports, which the server under test was given.
  void Start(bool mayMove = false) {
    for (int attempt = 0;; ++attempt) {
      int log = open((dir_ + "/slapd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      // -d 0: in the foreground, so that the test owns the process.
      pid_ = Launch({kSlapd, "-f", dir_ + "/slapd.conf", "-h", Uri() + " " + LdapsUri(), "-d", "0"}, -1, log, log);
      close(log);
      // Generous: under a full parallel test run slapd can take seconds to open its database.
      for (int i = 0; i < 600; ++i) {
        Client probe(port_);
        if (probe.Connected()) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        usleep(50000);
      }
      if (pid_ > 0 || !mayMove || attempt == 2)
        throw std::runtime_error("slapd did not start: " + ReadText(dir_ + "/slapd.log"));
      port_ = FreePort();
      tlsPort_ = FreePort();
    }
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    if (WaitExit(pid_, std::chrono::seconds(10)) == -2) kill(pid_, SIGKILL);
    pid_ = -1;
  }
  // Stopped but still holding its port: connections are taken, nothing answers.
  void Freeze() { kill(pid_, SIGSTOP); }
  void Thaw() { kill(pid_, SIGCONT); }

  std::string Uri() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
  std::string LdapsUri() const { return "ldaps://127.0.0.1:" + std::to_string(tlsPort_); }
  const std::string& Dir() const { return dir_; }
  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string OtherCaFile() const { return dir_ + "/other-ca.pem"; }
  std::string SearchPasswordFile() const { return dir_ + "/search.pw"; }

  // The serve flags (and settings-file keys) of this directory.
  std::vector<std::string> Flags(const std::string& timeout = "2") const {
    return {"--ldap-uri", Uri(), "--ldap-ca-file", CaFile(), "--ldap-base", kSchoolBase, "--ldap-bind-dn",
            "cn=mervane,ou=services,dc=school,dc=test", "--ldap-bind-password-file", SearchPasswordFile(),
            "--ldap-staff-group", kStaffGroup, "--ldap-student-group", kClassGroup, "--ldap-timeout", timeout};
  }
  // A settings file with the same, for the maintenance commands.
  std::string ConfigFile(const std::string& caFile = "") const {
    std::string path = dir_ + "/mervane.toml";
    std::ofstream(path) << "ldap-uri = \"" << Uri() << "\"\n"
                        << "ldap-ca-file = \"" << (caFile.empty() ? CaFile() : caFile) << "\"\n"
                        << "ldap-base = \"" << kSchoolBase << "\"\n"
                        << "ldap-bind-dn = \"cn=mervane,ou=services,dc=school,dc=test\"\n"
                        << "ldap-bind-password-file = \"" << SearchPasswordFile() << "\"\n"
                        << "ldap-staff-group = \"" << kStaffGroup << "\"\n"
                        << "ldap-student-group = \"" << kClassGroup << "\"\n"
                        << "ldap-timeout = 2\n";
    return path;
  }

 private:
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  void Openssl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (RunProgram(argv, &out) != 0) throw std::runtime_error("openssl: " + out);
  }
  void MakeCertificates() const {
    const std::string d = dir_ + "/";
    for (const char* ca : {"ca", "other-ca"})
      Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
               std::string("/CN=Test School ") + ca, "-keyout", d + ca + ".key", "-out", d + ca + ".pem"});
    Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "server.key", "-out",
             d + "server.csr"});
    Write("san.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    Openssl({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", d + "san.cnf", "-out", d + "server.pem"});
    Write("search.pw", "search-secret\n");
  }
  std::string Config() const {
    return "include /etc/ldap/schema/core.schema\n"
           "include /etc/ldap/schema/cosine.schema\n"
           "include /etc/ldap/schema/inetorgperson.schema\n"
           "include /etc/ldap/schema/nis.schema\n"
           "modulepath /usr/lib/ldap\n"
           "moduleload back_mdb\n"
           "pidfile " + dir_ + "/slapd.pid\n"
           "TLSCACertificateFile " + dir_ + "/ca.pem\n"
           "TLSCertificateFile " + dir_ + "/server.pem\n"
           "TLSCertificateKeyFile " + dir_ + "/server.key\n"
           "database mdb\n"
           "maxsize 10485760\n"
           "suffix \"dc=school,dc=test\"\n"
           "rootdn \"cn=admin,dc=school,dc=test\"\n"
           "rootpw admin-secret\n"
           "directory " + dir_ + "/data\n"
           // Passwords are only ever checked; entries are read by bound users.
           "access to attrs=userPassword by anonymous auth by * none\n"
           "access to * by users read by * none\n";
  }
  static std::string School() {
    return R"(dn: dc=school,dc=test
objectClass: dcObject
objectClass: organization
o: Test School
dc: school

dn: ou=people,dc=school,dc=test
objectClass: organizationalUnit
ou: people

dn: ou=groups,dc=school,dc=test
objectClass: organizationalUnit
ou: groups

dn: ou=services,dc=school,dc=test
objectClass: organizationalUnit
ou: services

dn: cn=mervane,ou=services,dc=school,dc=test
objectClass: organizationalRole
objectClass: simpleSecurityObject
cn: mervane
userPassword: search-secret

dn: uid=anna,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: anna
cn: Anna Mueller
sn: Müller
displayName: Anna Müller
userPassword: äpfel-1

dn: uid=bo,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: bo
cn: Bo Angstrom
sn: Ångström
displayName: Bo Ångström
userPassword: bo-pw

dn: uid=tbrun,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: tbrun
cn: Thérèse Brun
sn: Brun
userPassword: craie-22

dn: uid=olaf,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: olaf
cn: Olaf Öberg
sn: Öberg
displayName: Olaf Öberg
userPassword: olaf-pw

dn: uid=mia lu,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: mia lu
cn: Mia Lu
sn: Lu
userPassword: mia-pw

dn: cn=staff,ou=groups,dc=school,dc=test
objectClass: groupOfNames
cn: staff
member: uid=tbrun,ou=people,dc=school,dc=test

dn: cn=class-4b,ou=groups,dc=school,dc=test
objectClass: posixGroup
cn: class-4b
gidNumber: 1004
memberUid: anna
memberUid: bo
memberUid: mia lu
)";
  }

  std::string dir_;
  uint16_t port_ = 0, tlsPort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace e2e
