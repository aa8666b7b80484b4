// Every text the pages show, in one place so that a school can translate
// them. Keys are used by the scripts and by data-t attributes in the pages;
// {0}, {1}… are filled in by t().
export const texts = {
  appName: "Mervane",
  loginTitle: "Sign in",
  loginIntro: "Sign in with your classroom account.",
  userId: "Account",
  password: "Password",
  signIn: "Sign in",
  signingIn: "Signing in…",
  signOut: "Sign out",
  loginFailed: "Sign-in failed: {0}",
  networkError: "The server cannot be reached. Retrying…",
  notLoggedIn: "Your session has ended. Please sign in again.",
  wrongRole: "This account has no page here.",
  signedInAs: "{0} ({1})",
  skipToContent: "Skip to content",
  languageLabel: "Language",

  navClassroom: "Classroom",
  navExams: "Exams",
  navResults: "Results",
  consoleTitle: "Teacher's console",

  classroomTitle: "Classroom",
  classroomIntro: "Who is connected, refreshed every few seconds.",
  noAccounts: "Nobody is online yet.",
  colSelect: "Select",
  colAccount: "Account",
  colName: "Name",
  colRole: "Role",
  colOnline: "Online",
  colLocked: "Locked",
  colBlack: "Black screen",
  colSync: "Sync",
  colActions: "Actions",
  yes: "yes",
  no: "no",
  online: "online",
  offline: "offline",
  selectAll: "Select all",
  scopeLabel: "Apply to",
  scopeSelected: "the selected students",
  scopeAll: "every online student",
  lock: "Lock",
  unlock: "Unlock",
  blackOn: "Black screen",
  blackOff: "Screen on",
  syncOn: "Sync",
  syncOff: "Stop sync",
  lockOne: "Lock {0}",
  unlockOne: "Unlock {0}",
  blackOne: "Black screen for {0}",
  unblackOne: "Screen on for {0}",
  syncOne: "Sync {0}",
  unsyncOne: "Stop sync for {0}",
  selectOne: "Select {0}",
  nothingSelected: "Select at least one student first.",
  done: "Done.",
  actionFailed: "That did not work: {0}",

  noticesTitle: "Notices",
  noNotices: "No notices yet.",
  noticeHandup: "{0} raised a hand.",
  noticeExit: "{0} left the app.",
  noticeOnline: "{0} came online.",
  noticeOffline: "{0} went offline.",
  noticeQA: "{0} sent an answer.",
  noticeFile: "{0} sent a file: {1}",
  noticeOther: "{0}: {1}",
  clearNotices: "Clear",

  examsTitle: "Exams",
  papersTitle: "Papers",
  noPapers: "There are no papers yet.",
  colPaper: "Paper",
  colType: "Type",
  colMinutes: "Minutes",
  colCreated: "Created",
  showPaper: "Questions of {0}",
  questionsTitle: "Questions of {0}",
  colNo: "No.",
  colQuestion: "Question",
  colOptions: "Options",
  colAnswer: "Answer",
  colScore: "Score",
  examName: "Name of the exam",
  startTest: "Start the test on this paper",
  runningTitle: "Running exams",
  noRunning: "No exam is running.",
  colExam: "Exam",
  colStart: "Start",
  colEnd: "End",
  colStudents: "Students",
  colSubmitted: "Submitted",
  follow: "Follow {0}",
  progressTitle: "Progress of {0}",
  progressCount: "{0} of {1} submitted",
  colStudent: "Student",
  colStudentScore: "Score",
  takeUp: "Take up the papers",
  takenUp: "The students were asked to hand in.",
  nobodyToTakeUp: "Every paper is in.",
  endExam: "End the exam",
  keepExam: "Keep it running",

  resultsTitle: "Results",
  recordsTitle: "Exam records",
  noRecords: "There are no exam records.",
  show: "Show {0}",
  resultsOf: "Results of {0}",
  colCorrect: "Correct",
  colWrong: "Wrong",
  colBlank: "Blank",
  colPostTime: "Submitted at",
  bandsTitle: "Score bands",
  bandLow: "below 60%",
  bandMid: "60–89%",
  bandHigh: "90–99%",
  bandFull: "100%",
  papersInBand: "Papers",
  accuracyTitle: "Correct answers per question",
  accuracyAxis: "% correct",
  questionLabel: "Q{0}",
  downloadCsv: "Download as CSV",
  noResults: "No student has a paper in this exam.",
  loading: "Loading…",

  studentTitle: "Student",
  stateOnline: "Connected",
  stateOffline: "Connection lost. Retrying in {0} s…",
  stateLocked: "Locked",
  stateBlack: "Black screen",
  stateSync: "Following the teacher",
  lockedMessage: "Your teacher has locked the screen.",
  blackMessage: "The screen is off.",
  raiseHand: "Raise my hand",
  handRaised: "Your hand is up; the teacher has been told.",
  noTeacher: "No teacher is online to see your hand.",
  filesTitle: "Files from the teacher",
  noFiles: "No files yet.",
  downloadFile: "Download {0}",
  downloadFailed: "The file could not be downloaded: {0}",
  waitingTitle: "Waiting for the teacher",
  waitingText: "Your teacher's commands appear here as they come.",
  examTitle: "Exam: {0}",
  timeLeft: "Time left: {0}",
  questionNo: "Question {0} ({1} points)",
  questionNoOnePoint: "Question {0} (1 point)",
  yourAnswer: "Your answer",
  submitPaper: "Submit my answers",
  submitConfirm: "Submit your answers now? You cannot change them afterwards.",
  keepWorking: "Keep working",
  submitting: "Submitting…",
  submitted: "Your answers have been submitted.",
  submittedAuto: "Time is up: your answers have been submitted.",
  submittedTakenUp: "Your teacher took up the papers: your answers have been submitted.",
  submitFailed: "Submitting failed ({0}); your answers are kept and will be sent again.",
  answersSaved: "Answers are saved on this device as you go.",
  // The classroom at a glance.
  viewLabel: "Show the class as",
  viewTiles: "Tiles",
  viewTable: "Table",
  tilesLabel: "The class, one tile per account",
  tileOnline: "Online",
  tileOffline: "Offline",
  tileLocked: "Locked",
  tileBlack: "Black screen",
  tileSync: "Synced",
  tileHand: "Hand up",
  colHand: "Hand",
  handUpSince: "Hand up since {0}",
  lowerHand: "Lower {0}'s hand",
  lowerHandShort: "Lower",
  handsTitle: "Raised hands",
  handsInTitle: "✋ {0}",
  soundOn: "Sound for hands: on",
  soundOff: "Sound for hands: off",
  noAccountsAddress: "Nobody is online yet. Students open {0} in a browser, or sign in on their tablets.",
  noAccountsLocal: "Nobody is online yet. Students open this computer's network address, port {0}, in a browser, or sign in on their tablets.",
  noticeHanddown: "{0}'s hand was lowered.",
  handLowered: "Your teacher has seen your hand.",

  // Server texts in plain words; the raw text stays under "details".
  rawDetails: "Details",
  msgWrongPassword: "The account or the password is not right.",
  msgAlreadyOnline: "This account is already signed in somewhere else.",
  msgNotLoggedIn: "Your session has ended. Please sign in again.",
  msgNoAuthority: "This account may not do that.",
  msgInvalidParameter: "The server could not read what was sent.",
  msgDatabaseError: "The server could not store that. Please try again.",
  msgNoTeacher: "No teacher is online right now.",
  msgNoStudents: "No student is online, so the exam cannot start.",
  msgSubmittedAlready: "These answers were handed in already.",
  msgNoPaper: "That exam paper cannot be found.",
  msgNoStudent: "That student cannot be found.",
  msgNoQuestion: "That question cannot be found.",
  msgNoFile: "That file is no longer on the server.",
  msgFileWrite: "The server could not save the file.",
  msgBlank: "Something that must be filled in is empty.",
  msgExamFinished: "The exam has finished.",
  msgNoPerson: "Nobody was found for that.",
  msgHttp: "The server answered with an error.",
  msgUnknown: "That did not work.",
  signInSlowed: "Too many wrong attempts: this sign-in has to wait, up to a minute. Please wait…",

  // The student's exam.
  timeWarning5: "5 minutes left.",
  timeWarning1: "1 minute left: hand in soon.",
  submitConfirmOpen: "{0} of {1} questions have no answer yet. Submit your answers now? You cannot change them afterwards.",
  summaryTitle: "What you handed in",
  summaryCount: "{0} of {1} questions answered, handed in at {2}.",
  summaryNoAnswer: "no answer",
  submitFailedKept: "Submitting failed; your answers are kept and will be sent again.",
  filesDuringExam: "Files are hidden while the exam runs.",
  signOutNotHandedIn: "Your answers could not be handed in ({0}). If you sign out now, they are removed from this computer and lost. Sign out anyway?",

  // The exam flow of the console.
  examMinutes: "Minutes",
  showKey: "Show the answer key",
  hideKey: "Hide the answer key",
  starting: "Starting the test…",
  startedFor: "“{0}” has started for {1} students.",
  notStarted: "Nothing was started.",
  runningOpen: "“{0}” with {1} papers not handed in",
  replaceConfirm: "Another exam is still running: {0}. Starting this test takes those papers up as they stand and ends that exam; its results are kept. Start anyway?",
  startAnyway: "Start anyway",
  endKeepsConfirm: "End “{0}” now? The {1} papers not handed in yet are taken up as they stand. The results are kept in Results.",
  endedKept: "“{0}” has ended. Its results are in Results.",
  latecomers: "Online, but without a paper of this exam: {0}",
  addToExam: "Add {0} to the exam",
  addedToExam: "Added to the exam: {0}",
  deleteExam: "Delete this exam",
  deleteConfirm: "Delete “{0}” with all its papers and answers? This cannot be undone. Keep the CSV file you downloaded.",
  keepRecord: "Keep it",
  deleted: "“{0}” was deleted.",
  deleteAfterCsv: "To delete this exam, download its CSV first.",
  serverDown: "The server cannot be reached. The page keeps trying…",
  serverBack: "The server answers again.",

  // Files and messages from the console.
  sendFileTitle: "Send a file",
  sendFileIntro: "To the students chosen above. You can also drop a file on a student's tile or row to send it to that student.",
  chooseFile: "File to send",
  dropFileHere: "or drop a file here",
  sendFile: "Send the file",
  noFileChosen: "Choose a file first.",
  sendingFile: "Sending {0}…",
  uploadProgress: "Upload progress",
  fileSent: "{0} was sent to {1}.",
  fileReachedNobody: "{0} reached nobody: none of the chosen ids is an account.",
  sendNoSpace: "The server's disk is full: the file was not sent and nothing of it was kept.",
  sendRefused: "The server refused the file: its name or size is not allowed.",
  sendFailed: "The file could not be sent: {0}",
  sentFilesTitle: "Sent in this lesson",
  noSentFiles: "Nothing sent yet.",
  colFile: "File",
  colSize: "Size",
  colRecipients: "Recipients",
  colSentAt: "Sent at",
  fileSize: "{0} KB",

  messageTitle: "Message to the class",
  messageLabel: "Message",
  sendMessage: "Send the message",
  noMessageText: "Write a message first.",
  messageSent: "The message reached {0}.",
  messageTablets: "On tablets, not reached: {0}",
  messageOffline: "Not signed in, not reached: {0}",
  messagesTitle: "Messages sent",
  noMessages: "No messages yet.",
  colMessage: "Message",
  colReadBy: "Read by",
  colUnread: "Not read yet",
  colNotReached: "Not reached",
  nobody: "nobody",
  messageFromTeacher: "Message from your teacher",
  closeMessage: "Close",
  navPapers: "Papers",
  pePapersTitle: "Papers",
  pePapersIntro: "Make and change the papers your exams use, or import the question files you already have.",
  peNewPaper: "New paper",
  peImportFile: "Import a question file",
  peColName: "Paper",
  peColQuestions: "Questions",
  peColMinutes: "Minutes",
  peColExams: "Exams",
  peEdit: "Edit {0}",
  peDuplicate: "Duplicate {0}",
  peDelete: "Delete {0}",
  peExport: "Export {0}",
  peEditButton: "Edit",
  peDuplicateButton: "Duplicate",
  peDeleteButton: "Delete",
  peExportButton: "Export",
  peExportAs: "Export as",
  peCopyOf: "Copy of {0}",
  peDeleteConfirm: "Delete this paper and its questions? This cannot be undone.",
  peDeleteYes: "Delete",
  peKeep: "Keep it",
  peDeleted: "The paper was deleted.",
  peEditTitle: "Paper: {0}",
  peNewTitle: "New paper",
  peName: "Name",
  peMinutes: "Minutes",
  peQuestionTitle: "Question {0}",
  peText: "Question text",
  peKind: "Kind",
  peKindSingle: "One right answer",
  peKindMultiple: "Several right answers",
  peKindTrueFalse: "True or false",
  peKindText: "Short text",
  peOption: "Option {0}",
  peRight: "{0} is right",
  peAddOption: "Add an option",
  peExpected: "Expected answer (exact text)",
  pePoints: "Points",
  peUp: "Move question {0} up",
  peDown: "Move question {0} down",
  peRemove: "Remove question {0}",
  peAddQuestion: "Add a question",
  pePreview: "Preview",
  pePreviewTitle: "Preview: the paper as students see it",
  peSave: "Save",
  peSaveAsNew: "Save as a new paper",
  peBack: "Back to the papers",
  peSaved: "Saved.",
  peSaveFailed: "Not saved: {0}",
  peInUse: "This paper has exam records, so it cannot be changed in place. Save your changes as a new paper.",
  peNoQuestions: "Add at least one question.",
  peFile: "Question file",
  peFormat: "Format",
  peFormatAuto: "by the file's name",
  peFormatGift: "GIFT",
  peFormatAiken: "Aiken",
  peFormatXml: "Moodle XML",
  peFormatJson: "Mervane JSON",
  peShowPreview: "Show what will be imported",
  peImportNow: "Import {0} questions",
  peImported: "Imported as paper {0}.",
  peImportFailed: "Nothing imported: {0}",
  peChooseFile: "Choose a file first.",
  peTooLarge: "The file is too large: a question file may have at most 1,000 kB.",
  peWillImport: "{0} questions will be imported.",
  peSkippedTitle: "Left out",
  peNothingSkipped: "Every question in the file will be imported.",
  peColWhere: "Where",
  peColKind: "Kind",
  peColTitle: "Title",
  peColWhy: "Why",
  peNotesTitle: "Changed on the way in",
  peTrue: "True",
  peFalse: "False",


  navClasslist: "Class list",
  classListTitle: "Class list",
  classListCaption: "Accounts ({0} of {1} shown)",
  roleStudent: "Student",
  roleTeacher: "Teacher",
  rolePc: "Teacher's PC",
  editAccount: "Edit {0}",
  newPasswordFor: "New password for {0}",
  removeAccount: "Remove {0}",
  saveAccount: "Save changes",
  addAccount: "Add the account",
  cancel: "Cancel",
  accountFormTitle: "Add or change an account",
  passwordOptional: "Password (empty: one is made up)",
  passwordShownOnce: "The new password of {0}, shown only this once:",
  accountSaved: "{0} was changed.",
  accountAdded: "{0} was added.",
  accountRemoved: "{0} was removed.",
  newPasswordConfirm: "Give {0} a new password? The old one stops working at once.",
  removeConfirm: "Remove the account {0}? Its papers and results stay.",
  searchAccounts: "Search",
  exportClassList: "Export the class list (CSV)",
  importTitle: "Import a class list",
  importHelp: "A CSV file from a spreadsheet with the columns id, name, role and password. If one line is wrong, nothing is imported.",
  chooseCsvFile: "Choose a CSV file",
  importReplace: "Update existing accounts",
  importStart: "Import",
  importTooLarge: "{0} is too large for one upload (at most 1,000 kB): split it into several files.",
  importHashing: "Checking the file and storing the passwords…",
  importProgress: "Storing passwords: {0} of {1}…",
  importDone: "Imported: {0} accounts added, {1} updated.",
  importRefused: "Nothing was imported: {0} problems in the file.",
  importErrorAt: "Line {0}, column {1}: {2}",
  importErrorLine: "Line {0}: {1}",

  whoTakesIt: "Who takes the test",
  allOnline: "Every student online",
  chosenStudents: "Only the students I choose",
  chooseStudents: "Choose at least one student.",
  noStudents: "No student is online.",
  everyone: "Everyone",
  extendBy: "More minutes",
  extendFor: "For",
  extendExam: "Give more time",
  extended: "{0} more minutes for {1} papers; the exam now ends at {2}.",
  openPaper: "Open the paper of {0}",
  studentPaperOf: "Paper of {0}: {1} of {2} points",
  answerGiven: "Answer given",
  noAnswer: "(no answer)",
  answerKey: "Key",
  pointsLabel: "Points",
  itemAnalysisTitle: "Questions: options chosen, facility and discrimination",
  itemFigures: "Facility {0} · discrimination {1} · {2} papers, {3} blank",
  chosenChart: "How often each option of question {0} was chosen",
  chosenAxis: "Answers",
  regrade: "Regrade question {0}",
  regraded: "Question {0} was regraded; the scores are updated.",
  presenceUnknown: "Not known",
  offlineSince: "Offline since {0}",
  rosterUnreachable: "The server cannot be reached since {0}: these are the last known states, not live ones. Retrying…",
  fileGone: "No longer on the server (it was restarted): {0}. Ask your teacher to send it again.",
  sentFileGone: "No longer on the server: send it again",
  colFileState: "On the server",
  pickFile: "Choose a file…",
  fileNotChosen: "No file chosen",
};

// The languages offered, each in texts_<code>.js with the keys above. A page
// takes the one chosen on this device, else the browser's ("de-AT" finds "de").
export const languages = { en: "English", de: "Deutsch", es: "Español", fr: "Français", "zh-CN": "简体中文" };
const STORED = "mervane.language";
const codes = Object.keys(languages);
let stored;
try {
  stored = localStorage.getItem(STORED);
} catch {}
export const language =
  [stored, ...navigator.languages].map((w) => w && (codes.find((c) => c === w) || codes.find((c) => c.split("-")[0] === w.split("-")[0])))
    .find(Boolean) || "en";
let active = texts;
if (language !== "en") active = (await import(`./texts_${language}.js`).catch(() => ({ texts }))).texts;
document.documentElement.lang = language;
document.documentElement.dir = /^(ar|fa|he|ur)/.test(language) ? "rtl" : "ltr";

// The server's own texts, as the pages show them in plain words.
const serverTexts = {
  "Wrong accout or password.": "msgWrongPassword",
  "You are already online,can't login again.": "msgAlreadyOnline",
  "operation failure,not logged in": "msgNotLoggedIn",
  "operation failure,no authority for this function": "msgNoAuthority",
  "operation failure,invalid parameter": "msgInvalidParameter",
  "operation failure,database error": "msgDatabaseError",
  "operation failure,no teacher online": "msgNoTeacher",
  "operation failure.There is no online students. Unable to start exam.": "msgNoStudents",
  "operation failure,please do not submit again": "msgSubmittedAlready",
  "operation failure,unable to find the exam paper": "msgNoPaper",
  "operation failure,unable to find the student": "msgNoStudent",
  "operation failure,unable to find the question": "msgNoQuestion",
  "operation failure,unable to find the file": "msgNoFile",
  "operation failure,cannot create the file": "msgFileWrite",
  "operation failure,cannot write the file": "msgFileWrite",
  "operation failure,data can not be blank": "msgBlank",
  "operation failure,no person!": "msgNoPerson",
  "no paper found": "msgNoPaper",
  "The exam finished": "msgExamFinished",
};

// What a failed call means in plain words: { text, raw }, raw being what the
// server or the browser said (empty when the plain words say it all).
export function plainError(e) {
  const raw = String((e && e.message) ?? e ?? "");
  if (e instanceof TypeError) return { text: t("networkError"), raw };
  if (serverTexts[raw]) return { text: t(serverTexts[raw]), raw };
  if (/^HTTP \d+$/.test(raw)) return { text: t("msgHttp"), raw };
  return { text: t("msgUnknown"), raw };
}

// A server's or the browser's own text passed in as a value is shown in plain
// words too, wherever a page puts it.
function plainValue(v) {
  if (typeof v !== "string") return v;
  if (serverTexts[v]) return t(serverTexts[v]);
  if (v === "Failed to fetch" || v === "Load failed" || v === "NetworkError when attempting to fetch resource.")
    return t("networkError");
  return v;
}

export function t(key, ...args) {
  const text = active[key] ?? texts[key] ?? key;
  return text.replace(/\{(\d+)\}/g, (_, i) => String(plainValue(args[Number(i)]) ?? ""));
}

// Dates (a Date or the server's "YYYY-MM-DD HH:MM:SS") and numbers in the
// page's language; other text stays as it is.
export function pageLanguage() {
  return document.documentElement.lang || language;
}
export function formatDate(value, { time = true } = {}) {
  let date = value instanceof Date ? value : null;
  if (!date) {
    const m = /^(\d{4})[-/](\d\d)[-/](\d\d)(?: (\d\d):(\d\d):(\d\d))?$/.exec(String(value ?? "").trim());
    if (!m) return String(value ?? "");
    date = new Date(+m[1], m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
  }
  const options = time ? { dateStyle: "medium", timeStyle: "short" } : { dateStyle: "medium" };
  return new Intl.DateTimeFormat(pageLanguage(), options).format(date);
}
export function formatTime(date) {
  return new Intl.DateTimeFormat(pageLanguage(), { timeStyle: "short" }).format(date);
}
export function formatNumber(n, digits = 0) {
  return new Intl.NumberFormat(pageLanguage(), { maximumFractionDigits: digits }).format(n);
}
// An account's role as the page's language names it.
export function roleText(role) {
  const key = { student: "roleStudent", teacher: "roleTeacher", pc: "rolePc" }[String(role || "").trim().toLowerCase()];
  return key ? t(key) : role;
}

// The picker, at the end of the header (the sign-in page gets a bar for it).
function addLanguagePicker() {
  let bar = document.querySelector("header");
  if (!bar) document.body.prepend((bar = Object.assign(document.createElement("div"), { className: "language-bar" })));
  const select = Object.assign(document.createElement("select"), { id: "language", className: "language" });
  select.setAttribute("aria-label", t("languageLabel"));
  for (const c of codes) select.append(Object.assign(new Option(languages[c], c, false, c === language), { lang: c }));
  select.onchange = () => {
    try {
      localStorage.setItem(STORED, select.value);
    } catch {}
    location.reload();
  };
  bar.append(select);
}

// Fills every element that names a text: data-t for its content, data-t-label
// for its aria-label, data-t-placeholder for its placeholder.
export function applyTexts(root = document) {
  for (const e of root.querySelectorAll("[data-t]")) e.textContent = t(e.dataset.t);
  for (const e of root.querySelectorAll("[data-t-label]")) e.setAttribute("aria-label", t(e.dataset.tLabel));
  for (const e of root.querySelectorAll("[data-t-placeholder]")) e.placeholder = t(e.dataset.tPlaceholder);
  if (root === document && !document.getElementById("language")) addLanguagePicker();
}
