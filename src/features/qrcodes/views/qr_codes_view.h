#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "features/qrcodes/models/qr_code_models.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace brivanta {

class ListPageFrame;
class ProgressSpinner;
class ProviderContainer;
class ResponsiveGrid;
class StatTile;
class ToneButton;

//! The admin page "QR Codes" for the current branch: a header with Generate,
//! Bulk Generate and Export All (shown once the codes are read), and the tabs
//! "QR Codes" (figures and the grid of code cards) and "Waiter Calls". From
//! here an admin generates codes, previews one with its image and link, copies
//! or opens the link, deletes a code, and exports one or every active code as
//! PNG files to the share dialog. Every failed action shows the failure text.
//! Widgets are named for tests: "generateButton", "bulkGenerateButton",
//! "exportAllButton", "bulkSpinner", "exportSpinner", "qrTabs", "qrGrid",
//! "qrEmpty", "qrLoading", "qrError", "retryButton", "totalCodesTile",
//! "activeCodesTile".
class QRCodesView : public QWidget
{
    Q_OBJECT
public:
    explicit QRCodesView(ProviderContainer &container, QWidget *parent = nullptr);

    bool isBulkGenerating() const { return m_isBulkGenerating; }
    bool isExporting() const { return m_isExporting; }

    //! Shows the download record of the code in the preview dialog.
    QCoro::Task<> previewQr(QRCode code);
    QCoro::Task<> deleteQr(QRCode code);
    QCoro::Task<> bulkGenerate();
    QCoro::Task<> shareQr(QRCode code);
    QCoro::Task<> shareAllActiveQrs(QList<QRCode> codes);
    QCoro::Task<> openGenerateDialog();
    void openMenuLink(std::optional<QString> url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QVBoxLayout *layout);
    //! One row on wide windows; narrower, the actions under the title, and
    //! below 560 wide, Export All on a row of its own.
    void placeHeader(int width);
    QWidget *buildQrTab();
    void renderCodes();
    void setBulkGenerating(bool busy);
    void setExporting(bool busy);
    void showFailure(std::exception_ptr failure);

    ProviderContainer &m_container;
    bool m_isBulkGenerating = false;
    bool m_isExporting = false;
    QList<QRCode> m_codes;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_actions = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    ToneButton *m_generateButton = nullptr;
    int m_headerMode = -1;
    ToneButton *m_bulkButton = nullptr;
    ToneButton *m_exportButton = nullptr;
    ProgressSpinner *m_bulkSpinner = nullptr;
    ProgressSpinner *m_exportSpinner = nullptr;
    ListPageFrame *m_qrList = nullptr;
    StatTile *m_totalTile = nullptr;
    StatTile *m_activeTile = nullptr;
    ResponsiveGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace brivanta
