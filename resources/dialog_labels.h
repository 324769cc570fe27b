#pragma once
// Control ids of the labels that the dialogs, pages and tabs show beside their controls. Each label
// has an id of its own, so that one catalogue entry ("dialog 240 3100<TAB>...") renames one label.
// The ids lie in 3100..3199, clear of every other control id of the program's dialogs and of the
// toolkit's own ids; a row of a table takes its block's first id plus its row number. They name
// labels, never commands: no menu or toolbar sends them.

namespace dialog_label {

// Login (240)
inline constexpr int kLoginUserName = 3100;
inline constexpr int kLoginPassword = 3101;
// Menu Access Control List (262)
inline constexpr int kMenuAclMenu = 3102;
// Application Paths (606): the column heads, then one label a row
inline constexpr int kPathsProgram = 3103;
inline constexpr int kPathsParameters = 3104;
inline constexpr int kPathsFirstRow = 3105;  // 3105..3108
// Shop Floor Options (329)
inline constexpr int kShopOptionsNote = 3109;
// Find (210)
inline constexpr int kFindObject = 3110;
inline constexpr int kFindName = 3111;
// The one-text dialogs (134, 180, 182, 183, 603): the label before the text
inline constexpr int kOneTextLabel = 3112;
// The name page (194, 214, ...) and the dynamic folder and web address pages
inline constexpr int kNamePageName = 3113;
inline constexpr int kNamePageDescription = 3114;
inline constexpr int kFolderDefaultExtensions = 3115;
inline constexpr int kFolderExcludeExtensions = 3116;
inline constexpr int kUrlAddress = 3117;
// The command's pages (a protocol header's)
inline constexpr int kProtocolHeaderRemoteRequest = 3118;
inline constexpr int kProtocolHeaderExtensionNote = 3119;
inline constexpr int kProtocolHeaderObjectLibrary = 3120;
inline constexpr int kProtocolHeaderConfiguration = 3121;
inline constexpr int kProtocolHeaderPathRows = 3122;  // 3122..3131, one a row of the Paths page
// Machine pages
inline constexpr int kMachineMilliseconds = 3132;
inline constexpr int kMachineLibrary = 3133;
inline constexpr int kMachineCurrent = 3134;
inline constexpr int kMachineFieldRows = 3135;  // 3135..3149, one a row of the Machine page
// Schedule pages
inline constexpr int kSchedulePassword = 3150;
inline constexpr int kScheduleFilename = 3152;
inline constexpr int kScheduleCommandLabel = 3153;
inline constexpr int kScheduleStatus = 3154;
inline constexpr int kScheduleCopies = 3155;
// Shop-floor machine pages (139, 141, 142, 143, ...) and Communication Timeouts (178)
inline constexpr int kSetupValue = 3156;
inline constexpr int kSetupName = 3157;
inline constexpr int kComTimeoutRows = 3158;   // 3158..3162, one a row
inline constexpr int kSetupChoiceRows = 3163;  // 3163..3179, the choices of a page in order
inline constexpr int kSetupGroups = 3182;      // 3182..3189, a page's group frames in order
// Command page group frames (a protocol header node's pages)
inline constexpr int kProtocolHeaderDirectionFrame = 3180;
inline constexpr int kProtocolHeaderIconFrame = 3181;
// Access control (261): the label before the item whose list is edited
inline constexpr int kAccessCurrentItem = 3190;

}  // namespace dialog_label
