// Entry point: parses the command line and runs one sub-command.
#include <sys/prctl.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "base/log.h"
#include "db/password_helper.h"
#include "service/commands.h"
#include "service/db_log.h"

#ifndef MERVANE_VERSION
#define MERVANE_VERSION "0"
#endif
#ifndef MERVANE_BUILD
#define MERVANE_BUILD "unknown"
#endif

using namespace mervane;

int main(int argc, char** argv) {
  // The server's own helper processes (password checks); not for people.
  if (argc == 2 && std::string(argv[1]) == kPasswordHelperCommand) {
    prctl(PR_SET_NAME, "mervane", 0, 0, 0);  // not "exe" in ps and top
    return RunPasswordHelper(0);
  }
  LogDatabaseReports();

  CLI::App app{"Mervane classroom server. See mervane(8); 'mervane COMMAND --help' for one command."};
  app.name("mervane");
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "show help for every sub-command");
  app.set_version_flag("--version", std::string("mervane ") + MERVANE_VERSION + " (build " + MERVANE_BUILD + ")");

  SettingFlags flags;
  std::function<int(const Settings&)> run;
  bool maintenance = false;  // works on the database's files: acts as their owner when run as root
  // A maintenance sub-command: the settings flags, then its own; chosen, it runs fn.
  auto maintenanceCommand = [&](CLI::App* parent, const char* name, const char* what,
                                std::function<int(const Settings&)> fn) {
    CLI::App* sub = parent->add_subcommand(name, what);
    AddSettingFlags(*sub, flags, false);
    sub->callback([&maintenance, &run, fn = std::move(fn)] {
      maintenance = true;
      run = fn;
    });
    return sub;
  };

  auto* serve = app.add_subcommand("serve", "run the server in the foreground until SIGTERM or SIGINT");
  AddSettingFlags(*serve, flags, true);
  serve->callback([&] { run = [](const Settings& s) { return RunServe(s); }; });

  bool dryRun = false, remove = false;
  auto* install = app.add_subcommand("install-service", "write, enable and start a systemd unit for 'mervane serve'");
  AddSettingFlags(*install, flags, false);
  install->add_flag("--dry-run", dryRun, "print what would be done and change nothing");
  install->add_flag("--remove", remove, "stop, disable and remove the unit (the database and the user stay)");
  std::string unitExe;
  install->add_option("--exe", unitExe, "the executable the unit runs (default: this one)")->group("");  // packaging
  install->callback([&] {
    run = [&](const Settings& s) {
      return remove ? RunRemoveService(dryRun) : RunInstallService(s, dryRun, flags.Db.has_value(), unitExe);
    };
  });

  auto* db = app.add_subcommand("db", "database maintenance");
  db->require_subcommand(1);
  bool demo = false;
  auto* init = maintenanceCommand(db, "init", "create the database file with every table",
                                  [&](const Settings& s) { return RunDbInit(s, demo); });
  init->add_flag("--demo", demo, "add a small demo classroom (t1, s1..s30, PC01, two papers; passwords 123456)");
  std::string file;
  int keep = 0;
  auto* backup = maintenanceCommand(db, "backup", "write a consistent copy of the database, also while the server runs",
                                    [&](const Settings& s) { return RunDbBackup(s, file, keep); });
  backup->add_option("FILE", file, "the copy to write (replaced when it exists)");
  backup->add_option("--keep", keep, "without FILE: a dated copy beside the database, keeping the newest N")
      ->check(CLI::Range(1, 10000));
  auto* check = maintenanceCommand(db, "check", "check a database file (integrity, schema version); exit 0 when sound",
                                   [&](const Settings& s) { return RunDbCheck(s, file); });
  check->add_option("FILE", file, "the file to check (default: the database)");

  auto* user = app.add_subcommand("user", "account maintenance");
  user->require_subcommand(1);
  UserAddArgs add;
  auto* uadd = maintenanceCommand(user, "add", "add an account",
                                  [&](const Settings& s) { return RunUserAdd(s, add); });
  uadd->add_option("ID", add.Id, "account id")->required();
  uadd->add_option("--name", add.Name, "display name")->required();
  uadd->add_option("--role", add.Role, "teacher, student or pc")->required();
  uadd->add_option("--password", add.Password, "password (read from standard input when absent)");
  maintenanceCommand(user, "list", "list the accounts", [](const Settings& s) { return RunUserList(s); });
  std::string userId;
  std::optional<std::string> password;
  auto* upass = maintenanceCommand(user, "passwd", "set an account's password",
                                   [&](const Settings& s) { return RunUserPasswd(s, userId, password); });
  upass->add_option("ID", userId, "account id")->required();
  upass->add_option("--password", password, "new password (read from standard input when absent)");
  auto* uremove = maintenanceCommand(user, "remove", "remove an account",
                                     [&](const Settings& s) { return RunUserRemove(s, userId); });
  uremove->add_option("ID", userId, "account id")->required();
  bool replace = false;
  auto* uimport =
      maintenanceCommand(user, "import", "add accounts from a CSV file (id,name,role,password); all or nothing",
                         [&](const Settings& s) { return RunUserImport(s, file, replace); });
  uimport->add_option("FILE", file, "class list (CSV, UTF-8, comma or semicolon separated, header row)")->required();
  uimport->add_flag("--replace", replace, "update the name, role and (when given) password of existing ids");
  maintenanceCommand(user, "export", "print the accounts as CSV (id,name,role,password; no passwords)",
                     [](const Settings& s) { return RunUserExport(s); });

  bool removeMissing = false;
  auto* usync = maintenanceCommand(user, "sync", "add and update the accounts of the directory's staff and student groups",
                                   [&](const Settings& s) { return RunUserSync(s, dryRun, removeMissing); });
  AddDirectoryFlags(*usync, flags);
  usync->add_flag("--dry-run", dryRun, "print what would change and change nothing");
  usync->add_flag("--remove-missing", removeMissing, "remove the directory's accounts that have left both groups");
  auto* ldap = app.add_subcommand("ldap", "the school's directory");
  ldap->require_subcommand(1);
  auto* ltest = maintenanceCommand(ldap, "test", "sign in as ID against the directory and tell each step",
                                   [&](const Settings& s) { return RunLdapTest(s, userId); });
  AddDirectoryFlags(*ltest, flags);
  ltest->add_option("ID", userId, "account id, as typed on a tablet")->required();

  auto* paper = app.add_subcommand("paper", "question bank maintenance");
  paper->require_subcommand(1);
  std::string arg;
  PaperImportArgs pargs;
  auto* pimport = maintenanceCommand(
      paper, "import", "import a paper from a JSON, GIFT, Aiken or Moodle XML file; all or nothing",
      [&](const Settings& s) { return RunPaperImport(s, pargs); });
  pimport->add_option("FILE", pargs.File, "paper file (.gift, .txt for Aiken, .xml; JSON otherwise)")->required();
  pimport->add_flag("--replace", pargs.Replace, "replace a paper of the same id (refused while it has exam records)");
  pimport->add_option("--format", pargs.Format, "json, gift, aiken or xml (default: by the file's extension)");
  pimport->add_option("--name", pargs.Name, "the paper's name (default for question files: the file's name)");
  pimport->add_option("--minutes", pargs.Minutes, "the exam's minutes (needed for question files)")
      ->check(CLI::Range(1, 2147483647));
  pimport->add_option("--id", pargs.Id, "the paper's id (default for question files: made from the name)");
  maintenanceCommand(paper, "list", "list the papers", [](const Settings& s) { return RunPaperList(s); });
  std::string exportFormat = "json";
  auto* pexport = maintenanceCommand(paper, "export", "print a paper and its questions as JSON, GIFT or Moodle XML",
                                     [&](const Settings& s) { return RunPaperExport(s, arg, exportFormat); });
  pexport->add_option("ID", arg, "paper id")->required();
  pexport->add_option("--format", exportFormat, "json (default), gift or xml");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    // A command without its sub-command: the usage of what was given.
    CLI::App* at = &app;
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (CLI::App* sub : at->get_subcommands())
        if (sub->parsed()) {
          at = sub;
          deeper = true;
        }
    }
    if (at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
      std::fputs(at->help().c_str(), stderr);
      return 2;
    }
    std::fprintf(stderr, "mervane: %s (see 'mervane%s --help')\n", e.what(),
                 at == &app ? "" : (" " + at->get_name()).c_str());
    return 2;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "mervane: %s (see 'mervane --help')\n", e.what());
    return 2;
  }
  Settings settings;
  std::string error;
  if (!ResolveSettings(flags, settings, &error)) {
    std::fprintf(stderr, "mervane: %s\n", error.c_str());
    return 2;
  }
  LogLevel level = settings.LogLevel == "debug" ? LogLevel::Debug
                   : settings.LogLevel == "error" ? LogLevel::Error
                                                  : LogLevel::Info;
  LogSetup(level, false);
  // The commands say what failed in their own words; the database layer's
  // lines (with its statements) stay out of their output.
  if (maintenance) LogSetStderr(false);
  if (maintenance && !ActAsDatabaseOwner(settings.Db, &error)) {
    std::fprintf(stderr, "mervane: %s\n", error.c_str());
    return 1;
  }
  return run ? run(settings) : 2;
}
