#include "directory/directory_client.h"

#include <ldap.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "directory/filter.h"

namespace mervane {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

std::string AsciiLower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// DNs compared as the directory would: normalised spacing and escapes, ASCII
// letter case ignored.
std::string DnKey(const std::string& dn) {
  char* out = nullptr;
  std::string key = dn;
  if (ldap_dn_normalize(dn.c_str(), LDAP_DN_FORMAT_LDAP, &out, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && out)
    key = out;
  ldap_memfree(out);
  return AsciiLower(key);
}

struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

// One connection to the directory, closed with the object.
class Link {
 public:
  Link(const DirectoryConfig& c, int64_t deadlineMs) : c_(c), deadline_(deadlineMs) {}
  ~Link() {
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Connects (and starts TLS when configured). False with why set.
  bool Open(const DirectoryTrace& trace, std::string& why) {
    if (ldap_initialize(&ld_, c_.Uri.c_str()) != LDAP_SUCCESS || !ld_) {
      why = "ldap-uri " + c_.Uri + " is not a directory address";
      Say(trace, "connect", false, why);
      return false;
    }
    int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const bool ldaps = c_.Uri.rfind("ldaps://", 0) == 0;
    if (ldaps || c_.StartTls) {
      int demand = LDAP_OPT_X_TLS_DEMAND;
      ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
      if (!c_.CaFile.empty()) ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, c_.CaFile.c_str());
      int isServer = 0;
      if (ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &isServer) != LDAP_OPT_SUCCESS) {
        why = c_.CaFile.empty() ? "TLS cannot start: the system's certificates cannot be loaded"
                                : "TLS cannot start: ldap-ca-file " + c_.CaFile + " cannot be read as PEM certificates";
        Say(trace, "TLS", false, why);
        return false;
      }
    }
    if (!Arm(why)) return Fail(trace, "connect", why);
    int rc = ldap_connect(ld_);
    if (rc != LDAP_SUCCESS) {
      why = "cannot reach " + c_.Uri + ": " + Diagnostic(rc);
      if (ldaps) why += TlsHint();
      return Fail(trace, "connect", why);
    }
    Say(trace, "connect", true, "reached " + c_.Uri);
    if (ldaps) {
      Say(trace, "TLS", true, "TLS from the start (ldaps), certificate trusted");
    } else if (c_.StartTls) {
      if (!Arm(why)) return Fail(trace, "TLS", why);
      rc = ldap_start_tls_s(ld_, nullptr, nullptr);
      if (rc != LDAP_SUCCESS) {
        why = "StartTLS failed: " + Diagnostic(rc) + TlsHint();
        return Fail(trace, "TLS", why);
      }
      Say(trace, "TLS", true, "StartTLS done, certificate trusted");
    } else {
      Say(trace, "TLS", true, "none (ldap-insecure): passwords cross the network readable");
    }
    return true;
  }

  // Binds with a DN and password; the result code.
  int Bind(const std::string& dn, const std::string& password, std::string& why) {
    if (!Arm(why)) return LDAP_TIMEOUT;
    berval cred{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    int rc = ldap_sasl_bind_s(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) why = Diagnostic(rc);
    return rc;
  }

  // The search account's bind, or none for anonymous searches.
  bool BindSearcher(const DirectoryTrace& trace, std::string& why) {
    if (c_.BindDn.empty()) return true;
    int rc = Bind(c_.BindDn, c_.BindPassword, why);
    if (rc == LDAP_SUCCESS) return true;
    why = "the search account ldap-bind-dn " + c_.BindDn + " cannot bind: " + why;
    return Fail(trace, "search", why);
  }

  int Search(const std::string& base, int scope, const std::string& filter, std::vector<const char*> attrs,
             int sizeLimit, Message& out, std::string& why) {
    if (!Arm(why)) return LDAP_TIMEOUT;
    attrs.push_back(nullptr);
    timeval tv = Left();
    LDAPMessage* res = nullptr;
    int rc = ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(), const_cast<char**>(attrs.data()), 0, nullptr,
                               nullptr, &tv, sizeLimit, &res);
    out.reset(res);
    if (rc != LDAP_SUCCESS) why = Diagnostic(rc);
    return rc;
  }

  // The first value of an attribute of an entry, "" when it has none.
  std::string Value(LDAPMessage* entry, const std::string& attr) const {
    std::vector<std::string> all = Values(entry, attr, 1);
    return all.empty() ? std::string() : all[0];
  }
  std::vector<std::string> Values(LDAPMessage* entry, const std::string& attr, size_t most = SIZE_MAX) const {
    std::vector<std::string> out;
    if (attr.empty()) return out;
    berval** vals = ldap_get_values_len(ld_, entry, attr.c_str());
    for (int i = 0; vals && vals[i] && out.size() < most; ++i) out.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
    ldap_value_free_len(vals);
    return out;
  }
  std::string Dn(LDAPMessage* entry) const {
    char* dn = ldap_get_dn(ld_, entry);
    std::string s = dn ? dn : "";
    ldap_memfree(dn);
    return s;
  }
  LDAP* Handle() const { return ld_; }

 private:
  // Both of the library's timeouts to what is left of the deadline.
  bool Arm(std::string& why) {
    timeval tv = Left();
    if (tv.tv_sec == 0 && tv.tv_usec == 0) {
      why = "no answer within ldap-timeout (" + std::to_string(c_.TimeoutMs / 1000) + " s)";
      return false;
    }
    ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
    return true;
  }
  timeval Left() const {
    int64_t left = deadline_ > 0 ? deadline_ - SteadyMs() : c_.TimeoutMs;
    if (left <= 0) return timeval{0, 0};
    return timeval{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
  }
  std::string Diagnostic(int rc) const {
    std::string s = ldap_err2string(rc);
    if (rc == LDAP_TIMEOUT) s = "no answer within ldap-timeout (" + std::to_string(c_.TimeoutMs / 1000) + " s)";
    char* msg = nullptr;
    // The library's "(unknown error code)" after a TLS failure says nothing.
    if (ld_ && ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &msg) == LDAP_OPT_SUCCESS && msg && *msg &&
        std::string_view(msg) != "(unknown error code)")
      s += std::string(" (") + msg + ")";
    ldap_memfree(msg);
    return s;
  }
  std::string TlsHint() const {
    return c_.CaFile.empty() ? "; is the directory's certificate signed by one the system trusts (else set ldap-ca-file)?"
                             : "; is the directory's certificate signed by one in ldap-ca-file " + c_.CaFile +
                                   ", and issued for the host name in ldap-uri?";
  }
  static void Say(const DirectoryTrace& trace, std::string_view step, bool ok, const std::string& detail) {
    if (trace) trace(step, ok, detail);
  }
  static bool Fail(const DirectoryTrace& trace, std::string_view step, const std::string& why) {
    Say(trace, step, false, why);
    return false;
  }

  const DirectoryConfig& c_;
  int64_t deadline_;
  LDAP* ld_ = nullptr;
};

bool Unreachable(int rc) {
  return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT || rc == LDAP_CONNECT_ERROR || rc == LDAP_BUSY ||
         rc == LDAP_UNAVAILABLE || rc == LDAP_TIMELIMIT_EXCEEDED;
}

// Whether the account is a member of the group: by its memberOf, else by the
// group's member, uniqueMember or memberUid. note tells why not, for the trace.
bool InGroup(Link& link, const std::string& group, const DirectoryAccount& a, const std::vector<std::string>& memberOf,
             int* rcOut, std::string& note) {
  *rcOut = LDAP_SUCCESS;
  if (group.empty()) return false;
  const std::string key = DnKey(group);
  for (const std::string& dn : memberOf)
    if (DnKey(dn) == key) return true;
  std::string filter = "(|(member=" + EscapeFilterValue(a.Dn) + ")(uniqueMember=" + EscapeFilterValue(a.Dn) + ")";
  if (!a.Id.empty()) filter += "(memberUid=" + EscapeFilterValue(a.Id) + ")";
  filter += ")";
  Message res;
  std::string why;
  int rc = link.Search(group, LDAP_SCOPE_BASE, filter, {"1.1"}, 1, res, why);
  if (rc == LDAP_NO_SUCH_OBJECT) {
    note = "group " + group + " does not exist";
    return false;
  }
  if (rc != LDAP_SUCCESS) {
    *rcOut = rc;
    note = "cannot read group " + group + ": " + why;
    return false;
  }
  return ldap_count_entries(link.Handle(), res.get()) > 0;
}

std::vector<const char*> EntryAttributes(const DirectoryConfig& c) {
  std::vector<const char*> attrs = {"cn", "memberOf"};
  if (!c.IdAttribute.empty()) attrs.push_back(c.IdAttribute.c_str());
  if (!c.NameAttribute.empty()) attrs.push_back(c.NameAttribute.c_str());
  return attrs;
}

DirectoryAccount AccountOf(const DirectoryConfig& c, const Link& link, LDAPMessage* entry, std::string_view typed) {
  DirectoryAccount a;
  a.Dn = link.Dn(entry);
  a.Id = link.Value(entry, c.IdAttribute);
  if (a.Id.empty()) a.Id = std::string(typed);
  a.Name = link.Value(entry, c.NameAttribute);
  if (a.Name.empty()) a.Name = link.Value(entry, "cn");
  if (a.Name.empty()) a.Name = a.Id;
  return a;
}

const char* RoleWord(DirectoryRole r) {
  return r == DirectoryRole::Staff ? "teacher" : r == DirectoryRole::Student ? "student" : "none";
}

}  // namespace

SignInResult DirectorySignIn(const DirectoryConfig& c, std::string_view id, std::string_view password,
                             int64_t deadlineMs, const DirectoryTrace& trace) {
  SignInResult r;
  auto say = [&](std::string_view step, bool ok, const std::string& detail) {
    if (trace) trace(step, ok, detail);
  };
  if (id.empty() || password.empty()) {
    r.Outcome = SignInOutcome::Refused;
    r.Why = id.empty() ? "empty id" : "empty password";
    say("search", false, "refused before asking: " + r.Why);
    return r;
  }
  if (deadlineMs <= 0) deadlineMs = SteadyMs() + c.TimeoutMs;
  Link link(c, deadlineMs);
  if (!link.Open(trace, r.Why) || !link.BindSearcher(trace, r.Why)) return r;

  // The entry: exactly one under the base.
  const std::string filter = UserFilter(c.UserFilter, id);
  Message res;
  std::string why;
  int rc = link.Search(c.Base, LDAP_SCOPE_SUBTREE, filter, EntryAttributes(c), 2, res, why);
  if (rc == LDAP_SIZELIMIT_EXCEEDED || (rc == LDAP_SUCCESS && ldap_count_entries(link.Handle(), res.get()) > 1)) {
    r.Outcome = SignInOutcome::Refused;
    r.Why = "more than one entry matches " + filter + " under " + c.Base;
    say("search", false, r.Why);
    return r;
  }
  if (rc != LDAP_SUCCESS) {
    r.Why = "search " + filter + " under " + c.Base + " failed: " + why;
    say("search", false, r.Why);
    return r;
  }
  LDAPMessage* entry = ldap_first_entry(link.Handle(), res.get());
  if (!entry) {
    r.Outcome = SignInOutcome::Refused;
    r.Why = "no entry matches " + filter + " under " + c.Base;
    say("search", false, r.Why);
    return r;
  }
  r.Account = AccountOf(c, link, entry, id);
  const std::vector<std::string> memberOf = link.Values(entry, "memberOf");
  say("search", true, "found " + r.Account.Dn + " (id " + r.Account.Id + ", name " + r.Account.Name + ")");

  // The groups are read as the search account, before the bind makes the
  // connection the user's own (who may not be allowed to read them).
  std::string staffNote, studentNote;
  int staffRc = LDAP_SUCCESS, studentRc = LDAP_SUCCESS;
  const bool staff = InGroup(link, c.StaffGroup, r.Account, memberOf, &staffRc, staffNote);
  const bool student = !staff && InGroup(link, c.StudentGroup, r.Account, memberOf, &studentRc, studentNote);
  if (Unreachable(staffRc) || Unreachable(studentRc)) {
    r.Outcome = SignInOutcome::Unavailable;
    r.Why = !staffNote.empty() ? staffNote : studentNote;
    say("groups", false, r.Why);
    return r;
  }

  // The password: a bind as the entry found, never a DN made from the id.
  rc = link.Bind(r.Account.Dn, std::string(password), why);
  if (rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_INAPPROPRIATE_AUTH || rc == LDAP_UNWILLING_TO_PERFORM ||
      rc == LDAP_CONSTRAINT_VIOLATION) {
    r.Outcome = SignInOutcome::Refused;
    r.Why = "bind as " + r.Account.Dn + " refused: " + why;
    say("bind", false, r.Why);
    return r;
  }
  if (rc != LDAP_SUCCESS) {
    r.Why = "bind as " + r.Account.Dn + " failed: " + why;
    say("bind", false, r.Why);
    return r;
  }
  say("bind", true, "password accepted for " + r.Account.Dn);

  std::string groups;
  if (staff) groups = "member of ldap-staff-group " + c.StaffGroup;
  else if (student) groups = "member of ldap-student-group " + c.StudentGroup;
  else {
    groups = "in neither ldap-staff-group nor ldap-student-group";
    for (const std::string* note : {&staffNote, &studentNote})
      if (!note->empty()) groups += "; " + *note;
  }
  say("groups", staff || student, groups);
  r.Account.Role = staff ? DirectoryRole::Staff : student ? DirectoryRole::Student : DirectoryRole::None;
  if (r.Account.Role == DirectoryRole::None) {
    r.Outcome = SignInOutcome::NoGroup;
    r.Why = r.Account.Dn + " is " + groups;
    say("role", false, "none: the sign-in is refused");
    return r;
  }
  say("role", true, RoleWord(r.Account.Role));
  r.Outcome = SignInOutcome::Ok;
  return r;
}

DirectoryListing ListDirectoryAccounts(const DirectoryConfig& c) {
  DirectoryListing out;
  Link link(c, 0);  // each step within the timeout: a long list takes many
  if (!link.Open({}, out.Why) || !link.BindSearcher({}, out.Why)) return out;
  std::map<std::string, DirectoryAccount> byId;  // by the id with ASCII case folded
  auto add = [&](DirectoryAccount a, DirectoryRole role) {
    if (a.Id.empty()) return;
    a.Role = role;
    auto [it, fresh] = byId.emplace(AsciiLower(a.Id), a);
    if (!fresh && role == DirectoryRole::Staff) it->second.Role = role;
  };
  // Every entry the search finds, as accounts of that role.
  auto addFound = [&](const std::string& base, int scope, const std::string& filter, DirectoryRole role) {
    Message res;
    std::string why;
    int rc = link.Search(base, scope, filter, EntryAttributes(c), 0, res, why);
    if (rc == LDAP_NO_SUCH_OBJECT && scope == LDAP_SCOPE_BASE) return true;  // a member that has gone
    if (rc != LDAP_SUCCESS) {
      out.Why = "search " + filter + " under " + base + " failed: " + why;
      return false;
    }
    for (LDAPMessage* e = ldap_first_entry(link.Handle(), res.get()); e; e = ldap_next_entry(link.Handle(), e)) {
      // Entries without the id attribute (nested groups) are not accounts.
      if (link.Value(e, c.IdAttribute).empty()) continue;
      add(AccountOf(c, link, e, ""), role);
    }
    return true;
  };
  for (auto [group, role] : {std::pair{&c.StaffGroup, DirectoryRole::Staff}, {&c.StudentGroup, DirectoryRole::Student}}) {
    if (group->empty()) continue;
    Message res;
    std::string why;
    int rc = link.Search(*group, LDAP_SCOPE_BASE, "(objectClass=*)", {"member", "uniqueMember", "memberUid"}, 1, res,
                         why);
    if (rc != LDAP_SUCCESS) {
      out.Why = "cannot read group " + *group + ": " + why;
      return out;
    }
    LDAPMessage* g = ldap_first_entry(link.Handle(), res.get());
    for (const char* attr : {"member", "uniqueMember"})
      for (const std::string& dn : link.Values(g, attr))
        if (!addFound(dn, LDAP_SCOPE_BASE, "(objectClass=*)", role)) return out;
    for (const std::string& uid : link.Values(g, "memberUid"))
      if (!addFound(c.Base, LDAP_SCOPE_SUBTREE, UserFilter(c.UserFilter, uid), role)) return out;
    if (!addFound(c.Base, LDAP_SCOPE_SUBTREE, "(memberOf=" + EscapeFilterValue(*group) + ")", role)) return out;
  }
  for (auto& [key, a] : byId) out.Accounts.push_back(std::move(a));
  out.Ok = true;
  return out;
}

}  // namespace mervane
