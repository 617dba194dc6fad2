#pragma once

#include <exception>

#include <QString>

namespace brivanta {

//! The text a screen shows for a failed action, the first rule that applies:
//! a request failure whose cause is an ApiException gives that exception's
//! message; an ApiException gives its own message; any other request failure
//! gives the text of its transport kind ("Request timed out. Please try
//! again.", "No internet connection.", "Something went wrong. Please try
//! again."); a UserFacingError (the refusals of the offline writes and of the
//! offline queue, the errors services raise with texts of their own) gives
//! its message as it stands; anything else (a database failure, no failure at
//! all) gives "An unexpected error occurred.". No side effects; never throws.
QString getApiErrorMessage(std::exception_ptr failure);

} // namespace brivanta
