// Small helpers shared across the agent library: the date and time texts of the server
// protocol and of the monitors' self-calibration and sensor-correlation dates, the agent's data
// folder, and a few file-system calls. None of them logs or throws.
#pragma once

#include <Poco/DateTime.h>

#include <string>

#include <oxctrl_types.h>
#include <snx2_types.h>

namespace hg {
namespace fleetlink {

// A UTC value moved to local time (daylight saving included).
Poco::DateTime MovedToLocalTime(const Poco::DateTime& dt);
// "%Y-%m-%d %H:%M:%S" of the value's own fields (milliseconds dropped, no zone).
std::string GetDateTimeString(const Poco::DateTime& dt);
// The same text of a UTC value moved to local time (daylight saving included).
std::string GetLocalDateTimeString(const Poco::DateTime& dt);
// The same text of the current local time.
std::string GetCurrentLocalTimeString();
// Parse that text; false, leaving out unchanged, when it does not parse or a field is out of
// range. The local form takes the text as UTC and moves the result to local time.
bool GetDateTimeFromString(const std::string& text, Poco::DateTime& out);
bool GetLocalDateTimeFromString(const std::string& text, Poco::DateTime& out);

// Year to minute of the value, without zone conversion.
OxCtrlSelfCalibrationClockTime GetSelfCalClockTimeFromDateTime(const Poco::DateTime& dt);
// "%04d-%02d-%02d %02d:%02d:00" of the record.
std::string GetSelfCalibrationTimeString(const OxCtrlSelfCalibrationClockTime& t);
std::string ConvertSNX2DateToCorrelationDateString(const SNX2_Date& d);
// Year to minute of a "%Y-%m-%d %H:%M:%S" text; all zero when it does not parse.
SNX2_Date ConvertCorrelationDateStringToMDDate(const std::string& text);

// Whether path can be opened as a directory.
bool CheckExistDirectory(const std::string& path);
// Creates one directory level with mode 0755, whatever the file-creation mask; false when it
// fails, also when it exists already, and when somebody other than root and the agent's user
// could change the path to the folder it goes in (config::JudgePath). Looked at only
// (config::LookOnly), nothing is made, and true tells that a start would make it.
bool MakeDirectory(const std::string& path);
// Creates the folder with every missing level above it (each made as by MakeDirectory); true
// when the folder exists afterwards.
bool MakeDirectories(const std::string& path);
// Gives the file read and write permission for everybody.
bool SetReadWriteAttributeToFile(const std::string& path);

// "/var/opt" (under the system root), made when missing; "" when it cannot be had.
std::string GetCommonApplicationDataDirectory();
// The agent's data folder, "/var/opt/QORA/Huegate Fleetlink"; when create is true a missing
// last level is made. The path is returned whether or not it exists; "" without "/var/opt".
std::string GetDefaultApplicationDataDirectory(bool create);

}  // namespace fleetlink
}  // namespace hg
