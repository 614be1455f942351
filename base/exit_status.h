// The kit's exit statuses, as the manual pages list them. A run-time error ends a program with its
// run-time error code instead (core/os_error.h: 2 for a missing file, 106 for a value that is not
// an integer, ...).
#pragma once

// The program did its work.
constexpr int EXIT_DONE = 0;
// It could not begin or finish it: no terminal to run on, an answer to --help or --version that
// could not be written; sensorreport's page not written.
constexpr int EXIT_NOT_DONE = 1;
// A wrong command line or setting (an unknown argument, SENSORKIT_COUNTING, SENSORBOX), said on
// standard error before anything is touched.
constexpr int EXIT_USAGE = 2;
// sensorreport: a records file that cannot be read, and one that is not sensorlog's CSV.
constexpr int EXIT_CANNOT_READ = 3;
constexpr int EXIT_NOT_CSV = 4;
// sensorreport: not one record was read, while rows or files were skipped.
constexpr int EXIT_NO_RECORDS = 5;
// sensorlog --mqtt: the broker refused the login (user name, password, client id), or the
// connection failed in a way that trying again cannot mend (the TLS handshake: a certificate that
// is not trusted or not for the host's name).
constexpr int EXIT_MQTT_LOGIN_REFUSED = 120;
constexpr int EXIT_MQTT_CONNECTION_FAILED = 121;
// sensorlog --mqtt: records that the broker had not taken at the end are lost, as no spool kept
// them (none was given, or it could not be written).
constexpr int EXIT_MQTT_NOT_DELIVERED = 122;
// Ctrl-C (Ctrl-Break), SIGTERM, SIGHUP or SIGQUIT; for the programs without a screen SIGINT too.
constexpr int EXIT_STOPPED = 255;
