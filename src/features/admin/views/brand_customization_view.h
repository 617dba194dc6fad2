#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "core/network/write_attempt.h"
#include "features/admin/models/brand_settings.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QStackedWidget;
class QCheckBox;
class QPushButton;

namespace brivanta {

class ProviderContainer;
class ProgressSpinner;

//! What the brand editor holds while the admin edits.
struct BrandEditState
{
    std::optional<QString> pickedLogo;
    bool removeLogo = false;
    bool saving = false;
    QString accent;
    QString font = QStringLiteral("Inter");
    QString templateName = QStringLiteral("grid");
    double cornerRadius = 12;
    QString bannerStyle = QStringLiteral("gradient");
    bool showImages = true;
    bool showPrices = true;
    QString categoryStyle = QStringLiteral("sticky");
};

//! The miniature guest menu: header by the header style, the category pills
//! by the category style, two menu cards; every colour from the accent, the
//! neutral ones from the theme at paint time.
class BrandPreview : public QWidget
{
    Q_OBJECT
public:
    explicit BrandPreview(QWidget *parent = nullptr);
    void setState(const BrandEditState &state, const std::optional<QString> &loadedLogo);
    //! The three pills of the header, in order.
    QStringList pillTexts() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrandEditState m_state;
    QWidget *m_logoBox = nullptr;
    std::optional<QString> m_logoKey;
};

//! The guest-menu branding editor: logo, accent, font, header and category
//! styles, corner radius and the two switches, with a live preview. Nothing
//! is sent before "Save": the logo removal first, then the settings.
class BrandCustomizationView : public QWidget
{
    Q_OBJECT
public:
    explicit BrandCustomizationView(ProviderContainer &container, QWidget *parent = nullptr);

    const BrandEditState &editState() const { return m_state; }
    QCoro::Task<> save();
    //! Opens the colour picker: a dialog from 720 px of window width, a
    //! bottom sheet below.
    QCoro::Task<> openColorPicker();
    //! What "Apply Color" does: the colour as "#RRGGBB" (upper case) becomes
    //! the accent and the hex field's six digits.
    void applyPickedColor(const QColor &colour);
    //! Whether the colour picker opens as a dialog (else as a bottom sheet).
    static bool pickerAsDialog(int windowWidth) { return windowWidth >= 720; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void buildEditor();
    void applySettings(const BrandSettings &settings);
    void refreshControls();
    void relayout();
    void rebuildLogoField();
    void setAccent(const QString &accent);
    QCoro::Task<> pickLogo();

    ProviderContainer &m_c;
    BrandEditState m_state;
    //! The keys of the save's two writes, kept until a save succeeds: a Save
    //! pressed again after a reply was lost repeats what was sent.
    FormSaveKey m_settingsKey;
    FormSaveKey m_removeLogoKey;
    bool m_applied = false;
    std::optional<BrandSettings> m_loaded;

    QWidget *m_bar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_saveButton = nullptr;
    ProgressSpinner *m_savingSpinner = nullptr;
    QWidget *m_editor = nullptr;
    QBoxLayout *m_columns = nullptr;
    QWidget *m_leftColumn = nullptr;
    QWidget *m_compactIntro = nullptr;
    QLabel *m_previewSubtitle = nullptr;
    QGridLayout *m_panels = nullptr;
    QList<QWidget *> m_panelCards;
    QWidget *m_logoBox = nullptr;
    BrandPreview *m_preview = nullptr;
    QLineEdit *m_hex = nullptr;
    QLabel *m_accentText = nullptr;
    QList<QWidget *> m_accentDots;
    QList<QPushButton *> m_fontChips;
    QList<QPushButton *> m_bannerTiles;
    QList<QPushButton *> m_categoryTiles;
    QSlider *m_radius = nullptr;
    QLabel *m_radiusText = nullptr;
    QCheckBox *m_showImages = nullptr;
    QCheckBox *m_showPrices = nullptr;
    int m_panelColumns = 0;
    bool m_twoColumns = false;
};

} // namespace brivanta
