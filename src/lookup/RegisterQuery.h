#pragma once
// Looking a German callsign up in the regulator's web register: load the form page, send the
// form back with the callsign and cut the first matching row of the result table into a record.

#include "lookup/HttpClient.h"
#include "stations/StationList.h"

#include <QString>

#include <functional>

namespace quendra {

// The hidden ASP.NET form fields of the register page, exactly as they stand in its HTML.
struct TPostValues
{
    QString __VIEWSTATE;
    QString __EVENTVALIDATION;
    QString __VIEWSTATEGENERATOR;
    QString __EVENTTARGET;
};

// Reads the hidden fields from the page; a field the page lacks stays empty.
TPostValues ExtractPostValues(const QString& Page);

// Cuts the first five cells off Row and stores cells 1, 2, 4 and 5 in Callsign, Klasse, Inhaber
// and Betriebsstaette of Result, cut to their capacities; the other fields are not touched.
void ParseRegisterRow(const QString& Row, TOM& Result);

// Looks Callsign (upper case) up at registerUrl, the address of the register's form page.
// HandlePendingMessages, if set, runs once between loading the page and sending the form: the
// window stays alive meanwhile, so the caller must keep commands that change the station list
// from running until this returns, and Result must not live in a container such a command could
// change. Never raises. Returns the text for a message box ("Error: " and the reason) when the
// look-up failed, Result then being as it was; an empty text otherwise. A callsign the register
// does not know leaves Result as it was and gives an empty text.
QString QueryRegister(const QString& Callsign, TOM& Result, const QString& registerUrl,
                      const std::function<void()>& HandlePendingMessages = {},
                      const HttpClientOptions& options = {});

} // namespace quendra
