#pragma once

#include <optional>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "core/utils/json.h"
#include "features/manager/providers/managed_menu_item_draft.h"
#include "shared/widgets/modal_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace brivanta {

class FilledField;
class MenuItemImage;
class ProviderContainer;
class ToneButton;

//! The sheet that creates or edits a menu item: its fields, the photo, the
//! three flags and, while "Has Variations" is on, the variation type and the
//! variations. It only collects values; check() turns them into the save.
class MenuItemEditor : public QWidget
{
    Q_OBJECT
public:
    MenuItemEditor(ProviderContainer &container, std::optional<JsonMap> existing, QList<JsonMap> categories, QWidget *parent = nullptr);

    bool isEditing() const { return m_existing.has_value(); }
    ToneButton *saveButton() const { return m_save; }
    ToneButton *cancelButton() const { return m_cancel; }
    QAbstractButton *closeButton() const;

    QLineEdit *nameEdit() const;
    QLineEdit *slugEdit() const;
    QLineEdit *priceEdit() const;
    QLineEdit *prepEdit() const;
    QPlainTextEdit *descriptionEdit() const { return m_description; }
    QComboBox *categoryBox() const { return m_category; }
    QCheckBox *availableSwitch() const { return m_available; }
    QCheckBox *addonSwitch() const { return m_addon; }
    QCheckBox *variationsSwitch() const { return m_hasVariations; }
    QWidget *variationSection() const { return m_section; }
    QComboBox *variationTypeBox() const { return m_typeBox; }
    ToneButton *addOptionButton() const { return m_addOption; }
    ToneButton *pickImageButton() const { return m_pick; }
    QWidget *addTypeButton() const { return m_addType; }

    const QList<MenuItemVariation> &variations() const { return m_variations; }
    const QStringList &variationKeys() const { return m_keys; }
    std::optional<qint64> variationTypeId() const { return m_variationTypeId; }
    std::optional<QString> pickedImage() const { return m_picked; }
    //! The name and price fields of the variation row with that key.
    QLineEdit *variationNameEdit(const QString &key) const;
    QLineEdit *variationPriceEdit(const QString &key) const;
    QAbstractButton *removeVariationButton(const QString &key) const;

    void addVariation();
    void updateVariation(int index, MenuItemVariation variation);
    void removeVariation(int index);
    //! Opens the picker; a picked photo is shown and sent with the save.
    QCoro::Task<> pickImage();

    //! What the confirmed sheet does: nothing without a name or a category;
    //! numbers that do not read are refused with their message; else the save.
    EditorCheck check();
    //! The draft of the fields as they stand (numbers already read).
    ManagedMenuItemDraft draft(double price, int prepMinutes) const;

    //! Creates a variation type through a dialog; ends when the creation has.
    QCoro::Task<> showCreateVariationTypeDialog();

private:
    QWidget *buildForm();
    QWidget *buildVariationSection();
    void addRow(const QString &key, const MenuItemVariation &variation);
    void renderTypes();
    int indexOfKey(const QString &key) const;

    ProviderContainer &m_c;
    std::optional<JsonMap> m_existing;
    QList<JsonMap> m_categories;
    QList<MenuItemVariation> m_variations;
    QStringList m_keys;
    QSet<QString> m_storedKeys; //!< rows loaded with the item, whose price shows as stored
    std::optional<qint64> m_variationTypeId;
    std::optional<QString> m_picked;

    FilledField *m_name = nullptr;
    FilledField *m_slug = nullptr;
    FilledField *m_price = nullptr;
    FilledField *m_prep = nullptr;
    QWidget *m_priceBox = nullptr;
    QLabel *m_priceNote = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QComboBox *m_category = nullptr;
    QCheckBox *m_available = nullptr;
    QCheckBox *m_addon = nullptr;
    QCheckBox *m_hasVariations = nullptr;
    QWidget *m_section = nullptr;
    QComboBox *m_typeBox = nullptr;
    QWidget *m_addType = nullptr;
    ToneButton *m_addOption = nullptr;
    QLabel *m_noVariations = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHash<QString, QWidget *> m_rowWidgets;
    MenuItemImage *m_preview = nullptr;
    ToneButton *m_pick = nullptr;
    ToneButton *m_save = nullptr;
    ToneButton *m_cancel = nullptr;
    QAbstractButton *m_close = nullptr;
};

} // namespace brivanta
