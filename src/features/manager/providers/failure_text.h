#pragma once

#include <exception>

#include <QString>

namespace brivanta {

//! The one text a back-office screen of promotions and guests shows for a failed
//! action: a request failure's ApiException message; an ApiException's own
//! message; a request failure without one by its kind ("Request timed out.
//! Please try again.", "No internet connection.", "Something went wrong. Please
//! try again."); "An unexpected error occurred." for anything else, including the
//! plain error a service raises for a reply whose "success" is not true.
QString failureText(std::exception_ptr failure);

} // namespace brivanta
