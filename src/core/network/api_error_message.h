#pragma once

#include <exception>

#include <QString>

namespace brivanta {

//! The text a screen shows for a failed action, the first rule that applies:
//! a request failure whose cause is an ApiException gives that exception's
//! message; an ApiException gives its own message; any other request failure
//! gives the text of its transport kind ("Request timed out. Please try
//! again.", "No internet connection.", "Something went wrong. Please try
//! again."); a refusal of the offline writes (OfflineWriteRefusal) gives its
//! own words; anything else (the plain errors services raise with texts of
//! their own, the offline queue's refusals, a database failure, no failure at
//! all) gives "An unexpected error occurred.". No side effects; never throws.
QString getApiErrorMessage(std::exception_ptr failure);

} // namespace brivanta
