// Entry point: parses the command line and runs one sub-command.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "db/password_helper.h"
#include "service/commands.h"
#include "service/log.h"

using namespace mervane;

int main(int argc, char** argv) {
  // The server's own helper processes (password checks); not for people.
  if (argc == 2 && std::string(argv[1]) == kPasswordHelperCommand) return RunPasswordHelper(0);

  CLI::App app{"Mervane classroom server"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "show help for every sub-command");

  SettingFlags flags;
  std::function<int(const Settings&)> run;

  auto* serve = app.add_subcommand("serve", "run the server in the foreground until SIGTERM or SIGINT");
  AddSettingFlags(*serve, flags, true);
  serve->callback([&] { run = [](const Settings& s) { return RunServe(s); }; });

  bool dryRun = false;
  auto* install = app.add_subcommand("install-service", "write, enable and start a systemd unit for 'mervane serve'");
  AddSettingFlags(*install, flags, false);
  install->add_flag("--dry-run", dryRun, "print the unit and change nothing");
  install->callback([&] { run = [&](const Settings& s) { return RunInstallService(s, dryRun); }; });

  auto* db = app.add_subcommand("db", "database maintenance");
  db->require_subcommand(1);
  bool demo = false;
  auto* init = db->add_subcommand("init", "create the database file with every table");
  AddSettingFlags(*init, flags, false);
  init->add_flag("--demo", demo, "add a small demo classroom (t1, s1..s30, PC01, two papers; passwords 123456)");
  init->callback([&] { run = [&](const Settings& s) { return RunDbInit(s, demo); }; });

  auto* user = app.add_subcommand("user", "account maintenance");
  user->require_subcommand(1);
  UserAddArgs add;
  auto* uadd = user->add_subcommand("add", "add an account");
  AddSettingFlags(*uadd, flags, false);
  uadd->add_option("ID", add.Id, "account id")->required();
  uadd->add_option("--name", add.Name, "display name")->required();
  uadd->add_option("--role", add.Role, "teacher, student or pc")->required();
  uadd->add_option("--password", add.Password, "password (read from standard input when absent)");
  uadd->callback([&] { run = [&](const Settings& s) { return RunUserAdd(s, add); }; });
  auto* ulist = user->add_subcommand("list", "list the accounts");
  AddSettingFlags(*ulist, flags, false);
  ulist->callback([&] { run = [](const Settings& s) { return RunUserList(s); }; });
  std::string userId;
  std::optional<std::string> password;
  auto* upass = user->add_subcommand("passwd", "set an account's password");
  AddSettingFlags(*upass, flags, false);
  upass->add_option("ID", userId, "account id")->required();
  upass->add_option("--password", password, "new password (read from standard input when absent)");
  upass->callback([&] { run = [&](const Settings& s) { return RunUserPasswd(s, userId, password); }; });
  auto* uremove = user->add_subcommand("remove", "remove an account");
  AddSettingFlags(*uremove, flags, false);
  uremove->add_option("ID", userId, "account id")->required();
  uremove->callback([&] { run = [&](const Settings& s) { return RunUserRemove(s, userId); }; });

  auto* paper = app.add_subcommand("paper", "question bank maintenance");
  paper->require_subcommand(1);
  std::string arg;
  auto* pimport = paper->add_subcommand("import", "import a paper and its questions from a JSON file");
  AddSettingFlags(*pimport, flags, false);
  pimport->add_option("FILE", arg, "paper file (JSON)")->required();
  bool replace = false;
  pimport->add_flag("--replace", replace, "replace a paper of the same id (refused while it has exam records)");
  pimport->callback([&] { run = [&](const Settings& s) { return RunPaperImport(s, arg, replace); }; });
  auto* plist = paper->add_subcommand("list", "list the papers");
  AddSettingFlags(*plist, flags, false);
  plist->callback([&] { run = [](const Settings& s) { return RunPaperList(s); }; });
  auto* pexport = paper->add_subcommand("export", "print a paper and its questions as JSON");
  AddSettingFlags(*pexport, flags, false);
  pexport->add_option("ID", arg, "paper id")->required();
  pexport->callback([&] { run = [&](const Settings& s) { return RunPaperExport(s, arg); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "mervane: %s\n", e.what());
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
  return run ? run(settings) : 2;
}
