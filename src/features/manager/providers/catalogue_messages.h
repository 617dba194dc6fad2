#pragma once

#include <QString>

namespace brivanta {

// The texts the catalogue services fail with. The backend's own non-blank
// "message" replaces the failure texts of a refused write.
namespace CatalogueMessages {

inline const QString requestFailed = QStringLiteral("Request failed.");

inline const QString createVariationTypeFailed = QStringLiteral("Failed to create variation type.");
inline const QString saveMenuItemFailed = QStringLiteral("Failed to save menu item.");
inline const QString deleteMenuItemFailed = QStringLiteral("Failed to delete menu item.");
inline const QString createCategoryFailed = QStringLiteral("Failed to create category.");
inline const QString updateCategoryFailed = QStringLiteral("Failed to update category.");
inline const QString deleteCategoryFailed = QStringLiteral("Failed to delete category.");
inline const QString createTableFailed = QStringLiteral("Failed to create table.");
inline const QString updateTableFailed = QStringLiteral("Failed to update table.");
inline const QString deleteTableFailed = QStringLiteral("Failed to delete table.");
inline const QString createTaxFailed = QStringLiteral("Failed to create tax.");
inline const QString updateTaxFailed = QStringLiteral("Failed to update tax.");
inline const QString deleteTaxFailed = QStringLiteral("Failed to delete tax.");

inline const QString menuImportUnavailable = QStringLiteral("Menu JSON import is available in the offline desktop build only.");

// Writes the signed-in user may not make are refused before anything is sent
// or queued.
inline const QString noMenuItemPermission = QStringLiteral("You do not have permission to manage menu items.");
inline const QString noMenuItemDeletePermission = QStringLiteral("You do not have permission to delete menu items.");
inline const QString noCategoryPermission = QStringLiteral("You do not have permission to manage categories.");
inline const QString noTablePermission = QStringLiteral("You do not have permission to manage tables.");
inline const QString noTaxPermission = QStringLiteral("You do not have permission to manage taxes.");

// Values that do not read as numbers are refused, never saved as a default.
inline const QString invalidPrice = QStringLiteral("Enter a valid price.");
inline const QString chooseCategory = QStringLiteral("Choose a category for this item.");
inline const QString invalidVariationPrice = QStringLiteral("Enter a valid price for every variation.");
inline const QString invalidPrepTime = QStringLiteral("Enter the preparation time in whole minutes.");
inline const QString invalidCapacity = QStringLiteral("Enter a capacity of at least 1.");
inline const QString invalidRate = QStringLiteral("Enter a valid rate.");
inline const QString invalidPricingZone = QStringLiteral("Choose a valid pricing zone.");

} // namespace CatalogueMessages

} // namespace brivanta
