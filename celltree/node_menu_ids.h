#pragma once
// String-table ids and command ids of the node menus, shared by every node kind's menu builders
// so each id is written once.

#include <cstdint>

namespace node_menu_ids {

// Item texts (string table).
constexpr int kStrFind = 10001;
constexpr int kStrCut = 10003;
constexpr int kStrCopy = 10004;
constexpr int kStrPaste = 10005;
constexpr int kStrDelete = 10006;
constexpr int kStrRename = 10007;
constexpr int kStrNew = 10008;
constexpr int kStrProperties = 10009;
constexpr int kStrPermissions = 10010;
constexpr int kStrOpen = 10011;
constexpr int kStrGraphicViewer = 10012;
constexpr int kStrCncEditor = 10013;
constexpr int kStrVirtualCnc = 10014;
constexpr int kStrCancelPrefix = 10017;  // "Cancel "
constexpr int kStrCancelMachine = 10018;
constexpr int kStrNewGroup = 10022;
constexpr int kStrNewMachine = 10023;
constexpr int kStrNewCommand = 10024;
constexpr int kStrNewSchedule = 10025;
constexpr int kStrNewFolder = 10026;
constexpr int kStrNewLiveFolder = 10027;
constexpr int kStrNewZipFolder = 10028;
constexpr int kStrRunSchedule = 10029;
constexpr int kStrNewFile = 10041;
constexpr int kStrNewUrl = 10042;
constexpr int kStrStartupGroup = 10049;
constexpr int kStrCancelGroup = 10050;
constexpr int kStrUpdate = 342;

// Commands.
constexpr uint32_t kCmdFind = 57636;
constexpr uint32_t kCmdCut = 57635;
constexpr uint32_t kCmdCopy = 57634;
constexpr uint32_t kCmdPaste = 57637;
constexpr uint32_t kCmdDelete = 32870;
constexpr uint32_t kCmdRename = 32898;
constexpr uint32_t kCmdProperties = 32956;
constexpr uint32_t kCmdPermissions = 32887;
constexpr uint32_t kCmdNewGroup = 32872;
constexpr uint32_t kCmdNewMachine = 32875;
constexpr uint32_t kCmdNewFolder = 32874;
constexpr uint32_t kCmdNewLiveFolder = 32940;
constexpr uint32_t kCmdNewZipFolder = 32943;
constexpr uint32_t kCmdNewFile = 32873;
constexpr uint32_t kCmdNewUrl = 32880;
constexpr uint32_t kCmdNewSchedule = 32878;
constexpr uint32_t kCmdNewCommand = 32876;
constexpr uint32_t kCmdRunSchedule = 32971;
constexpr uint32_t kCmdStartupGroup = 11204;
constexpr uint32_t kCmdCancelGroup = 11205;

}  // namespace node_menu_ids

// The cell document's own commands (menus, toolbar and keys).
namespace cell_doc_commands {

constexpr int kStrCancelAll = 10016;   // "Cancel &All"
constexpr int kStrStartupAll = 10019;  // "&Startup All"

// The Task range 11000..11202, declared here only. Every id of it reaches the document's
// OnTaskCommand; the document passes what is not its own on to the selection's machine.
constexpr uint32_t kTaskFirst = 11000;        // Task menu: start task i
constexpr uint32_t kTaskStartLast = 11099;    // at most 100 tasks a machine
constexpr uint32_t kTaskCancelFirst = 11100;  // cancel task i
constexpr uint32_t kTaskCancelLast = 11198;
constexpr uint32_t kTaskCancelMachine = 11199;  // asks first (message 332)
constexpr uint32_t kTaskCancelGroup = 11200;    // asks first (message 116); a machine's "Cancel Machine"
constexpr uint32_t kCancelAll = 11201;          // the document's Cancel All (every open document)
constexpr uint32_t kTaskDismiss = 11202;        // a drop menu's "Cancel ": only drops the target
constexpr uint32_t kTaskLast = 11202;
constexpr uint32_t kTaskCountLimit = 100;
constexpr uint32_t kStartupAll = 11203;
constexpr uint32_t kStartupGroup = 11204;
constexpr uint32_t kCancelGroup = 11205;
constexpr uint32_t kSend = 32935;
constexpr uint32_t kReceive = 32936;
constexpr uint32_t kRemoteStart = 32937;
constexpr uint32_t kCancelTransfer = 32938;
constexpr uint32_t kFind = 57636;
constexpr uint32_t kRefresh = 33000;  // F5
constexpr uint32_t kRunSchedule = 32971;
constexpr uint32_t kErrorLog = 32909;
constexpr uint32_t kSaveForService = 33035;
constexpr uint32_t kLargeIcons = 59409;
constexpr uint32_t kSmallIcons = 59408;
constexpr uint32_t kFolderDrop = 32941;
constexpr uint32_t kLiveFolderDrop = 32942;
constexpr uint32_t kUserPane = 59142;

}  // namespace cell_doc_commands
