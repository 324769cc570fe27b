#pragma once
// String-table ids of the texts that windows show outside a dialog's labelled controls: the buttons
// of sheet frames (which have no dialog id of their own), choice entries, tooltips, status texts,
// file dialog titles, titles built around a name, and messages and notices of this port. A catalogue
// entry of the id ("23021<TAB>...") renames the text wherever it is shown. Choice entries are chosen
// and read by index, never by text; no code compares a text shown with one of these.

#include <array>
#include <cstdint>

namespace window_string {

// Frame buttons of the wizard sheets and the property sheets
inline constexpr uint32_t kBack = 23006;
inline constexpr uint32_t kNext = 23007;
inline constexpr uint32_t kFinish = 23008;
inline constexpr uint32_t kCancel = 23009;
inline constexpr uint32_t kSheetOk = 23010;
inline constexpr uint32_t kSheetCancel = 23011;
// Titles around a name: "%1 for %2" (Properties, machine), "%1 - %2" (name, Properties),
// "%1 - %2 %3" (machine or command, command or protocol, Properties), "Node: %1"
inline constexpr uint32_t kMachineSheetTitle = 23012;
inline constexpr uint32_t kNodeSheetTitle = 23013;
inline constexpr uint32_t kProtocolSheetTitle = 23014;
inline constexpr uint32_t kNodePermissionsCaption = 23015;
// The status bar's first pane
inline constexpr uint32_t kStatusLoading = 23016;
inline constexpr uint32_t kStatusLoadingFile = 23017;  // "Loading %1..."
inline constexpr uint32_t kStatusReady = 23018;
// File dialog titles
inline constexpr uint32_t kBrowseTitle = 23019;
inline constexpr uint32_t kSaveAsTitle = 23020;
// The title of an open dialog its caller gives none (a save dialog untitled takes kSaveAsTitle)
inline constexpr uint32_t kOpenTitle = 23071;
// Choice entries of the shop-floor machine pages, in the order of the choices' indexes
inline constexpr std::array<uint32_t, 5> kParityEntries = {23021, 23022, 23023, 23024, 23025};
inline constexpr std::array<uint32_t, 4> kFlowEntries = {23026, 23027, 23028, 23029};
inline constexpr std::array<uint32_t, 2> kLineStateEntries = {23030, 23031};
inline constexpr std::array<uint32_t, 3> kCrEntries = {23032, 23033, 23034};
inline constexpr std::array<uint32_t, 3> kLfEntries = {23035, 23036, 23037};
// Tooltips of the message pages' move buttons (> < >> <<)
inline constexpr uint32_t kAddTip = 23038;
inline constexpr uint32_t kRemoveTip = 23039;
inline constexpr uint32_t kAddAllTip = 23040;
inline constexpr uint32_t kRemoveAllTip = 23041;
// The buttons of a box asking Abort, Retry or Ignore
inline constexpr uint32_t kRetryButton = 23042;
inline constexpr uint32_t kIgnoreButton = 23043;
inline constexpr uint32_t kAbortButton = 23044;
// Texts of the one-text dialogs and the command-line help
inline constexpr uint32_t kTextTooLong = 23045;  // "%1": the most characters
inline constexpr uint32_t kCommandLineCaption = 23046;
// The web views and the file tab: the download's save dialog, and why no page is shown
inline constexpr uint32_t kWebDownloadTitle = 23047;
inline constexpr uint32_t kNoSafeDownloadsText = 23048;
inline constexpr uint32_t kNoWebEngineText = 23049;
inline constexpr uint32_t kBrowserDisabledText = 23050;
// The file tab's progress: "%1" a percentage, or a size in KB or MB
inline constexpr uint32_t kLoadingPercent = 23051;
inline constexpr uint32_t kFormattingPercent = 23052;
inline constexpr uint32_t kFormattingDoneKb = 23053;
inline constexpr uint32_t kFormattingDoneMb = 23054;
// The close's settings that could not be written: the message ("%1" the list, "%2" the settings
// file) and the settings it names
inline constexpr uint32_t kSettingsNotSaved = 23055;
inline constexpr uint32_t kToolbarLayoutSetting = 23056;
inline constexpr uint32_t kRecentFilesSetting = 23057;
inline constexpr uint32_t kWorkspaceSetting = 23058;
// The question before a modified document closes ("%1" the document)
inline constexpr uint32_t kSaveChanges = 23059;
// A number field that holds no unsigned number
inline constexpr uint32_t kUnsignedNumberWanted = 23060;
// The same for a field of a dialog that names it: "%1" the field
inline constexpr uint32_t kUnsignedNumberWantedIn = 23120;
// The file tab's remote file: "%1" the file
inline constexpr uint32_t kLoadingRemoteFile = 23061;
inline constexpr uint32_t kRemoteFileName = 23062;
inline constexpr uint32_t kRemoteFolderUnavailable = 23063;
inline constexpr uint32_t kCannotReadRemoteFile = 23064;
inline constexpr uint32_t kRemoteReadCancelled = 23065;
// The title of the sheets that set up a remote connection
inline constexpr uint32_t kRemoteConnectionTitle = 23066;
// A zip folder's password that opens nothing
inline constexpr uint32_t kWrongPassword = 23067;
// A document that could not be written: "%1" the file, "%2" why
inline constexpr uint32_t kUnableToSave = 23068;
// A command's protocols edited while it runs: "%1" the command
inline constexpr uint32_t kProtocolChainUnchanged = 23069;
// The list's row for a folder that could not be read
inline constexpr uint32_t kCannotLoadFolder = 23070;
// The About box's list of plug-ins: the two headings and the word for an empty group
inline constexpr uint32_t kAboutOptionalObjects = 23100;
inline constexpr uint32_t kAboutIncludedObjects = 23101;
inline constexpr uint32_t kAboutNoObjects = 23102;
// The names of the program's own machine pictures, in picture-index order
inline constexpr std::array<uint32_t, 6> kMachinePictureNames = {23103, 23104, 23105, 23106, 23107, 23108};
// A settings file refused for its size: "%1" the file, "%2" the limit in MiB
inline constexpr uint32_t kSettingsFileTooLarge = 23200;
// A document to open whose kind no template knows: "%1" the file
inline constexpr uint32_t kUnknownDocumentKind = 23210;
// A local file too large for the web views: "%1" the file, "%2" its size and "%3" the bound, in MiB
inline constexpr uint32_t kWebFileTooLarge = 23220;
// A URL node's address on the web names a text file, which the file tab does not fetch
inline constexpr uint32_t kWebTextFileNotShown = 23221;
// The reason the desktop shows for a logout held: "%1" the file (or command), "%2" the machine;
// "%1" the document with unsaved changes
inline constexpr uint32_t kLogoutHeldReceiving = 23240;
inline constexpr uint32_t kLogoutHeldSending = 23241;
inline constexpr uint32_t kLogoutHeldRunning = 23242;
inline constexpr uint32_t kLogoutHeldUnsaved = 23243;
// Add Folder with no name
inline constexpr uint32_t kFolderNameMissing = 23247;
// The protocol page's note under an empty library list: none loaded, or none the list level offers
inline constexpr uint32_t kNoProtocolLoaded = 23248;
inline constexpr uint32_t kBasicListOffersNone = 23249;
inline constexpr uint32_t kIntermediateListOffersNone = 23250;
// The lone status row of a remote folder's listing, after its mark ("? " loading, "* " failed):
// the list's four (asked, running, cancelled, given up), the tree's three, the failures by result,
// and the list's row for a folder whose connection is down
inline constexpr uint32_t kListingAskedList = 23251;
inline constexpr uint32_t kListingRunningList = 23252;
inline constexpr uint32_t kListingCancelledList = 23253;
inline constexpr uint32_t kListingUserCancelledList = 23254;
inline constexpr uint32_t kListingAskedTree = 23255;
inline constexpr uint32_t kListingRunningTree = 23256;
inline constexpr uint32_t kListingCancelledTree = 23257;
inline constexpr uint32_t kListingNotFound = 23258;
inline constexpr uint32_t kListingNoAccess = 23259;
inline constexpr uint32_t kListingProtocolFailed = 23260;
inline constexpr uint32_t kListingNotRetrieved = 23261;
inline constexpr uint32_t kListingConnectionFailed = 23262;
inline constexpr uint32_t kListingUnhandledException = 23263;
inline constexpr uint32_t kListingCancelledByUser = 23264;
inline constexpr uint32_t kListingNoPermission = 23265;
inline constexpr uint32_t kListingEmptyFolder = 23266;
inline constexpr uint32_t kListingUnknownError = 23267;
inline constexpr uint32_t kListingServerDisconnected = 23268;
// The dynamic folder page's label before its path: a zip folder's, a folder's
inline constexpr uint32_t kZipFileNameLabel = 23269;
inline constexpr uint32_t kDirectoryLabel = 23270;
// The text viewer's text for a file it could not open
inline constexpr uint32_t kViewerOpenFailed = 23271;
// The file tab's remote file whose read the queue cancelled
inline constexpr uint32_t kRemoteReadCancelledByQueue = 23272;
// The text viewer's note after a file cut at its bound: "%1" the bound in KB
inline constexpr uint32_t kViewerTruncated = 23273;
// The protocol start page's text when the protocol gives none
inline constexpr uint32_t kProtocolStartDefault = 23274;
// A web address the web views do not open: "%1" the address
inline constexpr uint32_t kWebAddressRefused = 23275;
// The processing dialog's text while tasks start or close: cancel asked ("starting", "closing"), one
// task ("%1" its node), several ("%1" how many left); then its two titles
inline constexpr uint32_t kStartCancelAsked = 23276;
inline constexpr uint32_t kCloseCancelAsked = 23277;
inline constexpr uint32_t kStartingOneTask = 23278;
inline constexpr uint32_t kClosingOneTask = 23279;
inline constexpr uint32_t kStartingTasksLeft = 23280;
inline constexpr uint32_t kClosingTasksLeft = 23281;
inline constexpr uint32_t kStartingTasksTitle = 23282;
inline constexpr uint32_t kClosingTasksTitle = 23283;
// The box over a remote folder whose request takes too long: its caption, its text ("%1" the folder)
inline constexpr uint32_t kRemoteFolderSilentCaption = 23284;
inline constexpr uint32_t kRemoteFolderSilentText = 23285;
// A task thread the system would not start: the caption, the text ("%1" the result, "%2" errno,
// "%3" why)
inline constexpr uint32_t kTaskLaunchFailedCaption = 23286;
inline constexpr uint32_t kTaskLaunchFailedText = 23287;
// The service control at start-up: the question by elevation (elevated, can elevate, cannot), the
// service's states 1..7 and an unknown one, the titles of a stop that failed (no handle, stop
// refused, query failed, still not stopped), a service held while it starts or stops, the words
// on elevation, what an administrator does ("%1" the unit), the whole error ("%1" the title, "%2"
// the number, "%3" the error's text, "%4" the words on elevation, "%5" the details), and the
// progress caption once the service stopped
inline constexpr uint32_t kServiceNeedsElevation = 23288;
inline constexpr uint32_t kServiceStopQuestion = 23289;
inline constexpr uint32_t kServiceNeedsAdministrator = 23290;
inline constexpr std::array<uint32_t, 7> kServiceStates = {23291, 23292, 23293, 23294, 23295, 23296, 23297};
inline constexpr uint32_t kServiceStateUnknown = 23298;
inline constexpr uint32_t kServiceNoControlHandle = 23299;
inline constexpr uint32_t kServiceStopFailed = 23300;
inline constexpr uint32_t kServiceQueryFailed = 23301;
inline constexpr uint32_t kServiceNotStopped = 23302;
inline constexpr uint32_t kServiceLockedStarting = 23303;
inline constexpr uint32_t kServiceLockedStopping = 23304;
inline constexpr uint32_t kServiceElevationWanted = 23305;
inline constexpr uint32_t kServiceElevatedStopFailed = 23306;
inline constexpr uint32_t kServiceAdministratorWanted = 23307;
inline constexpr uint32_t kServiceStopSteps = 23308;
inline constexpr uint32_t kServiceStopError = 23309;
inline constexpr uint32_t kServiceStopped = 23310;
// A second instance of the program: the box's text and caption
inline constexpr uint32_t kSecondInstanceText = 23311;
inline constexpr uint32_t kSecondInstanceCaption = 23312;
// A node refused for the depth it would stand at: "%1" the node, "%2" the most levels; the name of
// a node without one
inline constexpr uint32_t kCellTreeTooDeep = 23313;
inline constexpr uint32_t kJobTooDeep = 23314;
inline constexpr uint32_t kTheNewNode = 23315;
// A document that did not open: unread ("%1" the file, "%2" why), or not of its kind ("%1" the
// file, "%2" the kind, "%3" why); the kinds
inline constexpr uint32_t kDocumentUnreadable = 23316;
inline constexpr uint32_t kDocumentNotOfKind = 23317;
inline constexpr uint32_t kCellDocumentKind = 23318;
inline constexpr uint32_t kJobDocumentKind = 23319;
inline constexpr uint32_t kShopDocumentKind = 23320;
// A command-line switch that matched no switch name, in the directives box: "%1" the switch
inline constexpr uint32_t kUnknownSwitch = 23420;

}  // namespace window_string
