// Texts the explorer's models hand to windows are the language catalogue's where it has them.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "celltree/folders/zip_folder_node.h"
#include "explorer/command_pages.h"
#include "explorer/file_tab_model.h"
#include "explorer/node_pages.h"
#include "explorer/text_viewer_rendering.h"
#include "explorer/web_address.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"

namespace {

// The message a remote read's fetch posts when its queue cancels it.
std::string QueueCancelMessage() {
    // The mailbox is shared between the request and this function, so the result can still be
    // taken here after the task object is gone.
    auto mailbox = std::make_shared<RemoteFileMailbox>();
    RemoteFetchRequest request;
    request.mailbox = mailbox;
    request.request = mailbox->StartRequest();
    request.remoteName = "O3.NC";
    // Only the task's cancel half is called, so nothing is fetched. The cancel has to post before
    // it returns, since Take follows at once and an empty mailbox gives "(none)".
    MakeRemoteFetchTask(request).cancel();
    const auto result = mailbox->Take();
    return result ? result->message : "(none)";
}

}  // namespace

TEST(ExplorerCatalogueTextsTest, TheModelsTextsAreTheCataloguesWords) {
    const auto catalogue = CLanguageCatalogue::Parse(
        "23269\tNom du zip\n"
        "23270\tDossier\n"
        "23272\tAnnul\xc3\xa9 par l'utilisateur.\n"
        "23273\tFichier tronqu\xc3\xa9 \xc3\xa0 %1K\n"
        "23274\tPropri\xc3\xa9t\xc3\xa9s du protocole\n"
        "23275\tL'adresse \"%1\" n'est pas ouverte.\n");
    ASSERT_NE(catalogue, nullptr);
    // Declared after the catalogue and so destroyed before it: the thread's resource module is put
    // back while the catalogue still exists.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    CZipFolderNode zip;
    CDynamicFolderPropPage zipPage;
    zipPage.SetFolder(&zip);
    const CDynamicFolderPropPage folderPage;
    const CCellProtStart startPage;
    // The texts are asked for while this list is built, so the catalogue must already be set. The
    // note's leading space and blank line are not in the catalogue entry; only "%1" is replaced,
    // here by 32.
    const std::pair<std::string, std::string> cases[] = {
        {zipPage.GetPathLabel(), "Nom du zip"},
        {folderPage.GetPathLabel(), "Dossier"},
        {QueueCancelMessage(), "Annul\xc3\xa9 par l'utilisateur."},
        {TruncationNote(32), " \r\n\r\nFichier tronqu\xc3\xa9 \xc3\xa0 32K"},
        {startPage.GetShownText(), "Propri\xc3\xa9t\xc3\xa9s du protocole"},
        {RefusedWebAddressText("javascript:x"), "L'adresse \"javascript:x\" n'est pas ouverte."},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}
