// Owns the front end's contact commands: pages and prefix searches of the book, the lookup by number,
// the totals, adding, editing and deleting contacts, and the save and sort of the book.
// May call: msghub/face (frontend_parser, frontend_response, frontend_triggers), msghub/book,
// msghub/stores (authorised senders, broadcast triggers), common/text.
#pragma once

#include "msghub/face/frontend_parser.h"

#include <string>
#include <string_view>

inline constexpr const char* edit_failed = "ERROR:Edit Failed";
inline constexpr const char* search_unsuccessful = "ERROR:Search is Unsuccesful.";
inline constexpr const char* book_full_reply = "ERROR:Maximum of 20,000 entries in Address Book has reached";

// The contact of that name and number, looked up by key and other in the order of the key mode.
ab_contact* find_contact(address_book& book, const std::string& name, const std::string& number);

// get-sms: "phone_book start" or "phone_book text, start"; "phone_number number"; "total-entries".
std::string get_phone_book(frontend_state& state, std::string_view rest);
std::string get_phone_number(frontend_state& state, std::string_view rest);
std::string get_total_entries(frontend_state& state, std::string_view rest);

// add-sms, del-sms and edit-sms of "phone_book".
std::string add_phone_book(frontend_state& state, std::string_view rest);
std::string del_phone_book(frontend_state& state, std::string_view rest);
std::string edit_phone_book(frontend_state& state, std::string_view rest);

// "save-address-book" and "sort-address-book".
std::string save_address_book_command(frontend_state& state, std::string_view rest);
std::string sort_address_book_command(frontend_state& state, std::string_view rest);
