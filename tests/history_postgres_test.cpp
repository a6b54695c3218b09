// The PostgreSQL history as a team's server sees it: an ordinary role that owns its database, what
// is not ours left as it is, a server that cannot be reached, a password never shown.
#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "history/store.hpp"
#include "history_places.hpp"

namespace {

using words = std::vector<std::string>;

// A database of the test's own owned by `owner` (created LOGIN, without any other right).
std::string owned_database(const std::string& tag, const std::string& owner) {
    const std::string database = "qsb_" + tag + "_" + std::to_string(::getpid());
    postgres_exec("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    postgres_exec("postgres", "DROP ROLE IF EXISTS " + owner);
    postgres_exec("postgres", "CREATE ROLE " + owner + " LOGIN");
    postgres_exec("postgres", "CREATE DATABASE " + database + " OWNER " + owner);
    return database;
}

} // namespace

TEST(PostgresHistory, AnOrdinaryRoleRecordsInTheDatabaseItOwnsAndOneWithoutRightsIsToldWhy) {
    const scratch_dir dir;
    write_text(dir.file("run.json"), run_document(100, 0));
    const std::string owner = "qsb_owner_" + std::to_string(::getpid());
    const std::string database = owned_database("owned", owner);
    const process_result owned = history({"import", "--history", postgres_uri(database, owner), dir.file("run.json")});
    EXPECT_EQ(owned.exit_code, 0) << owned.err;
    EXPECT_NE(owned.out.find("as run 1"), std::string::npos) << owned.out;

    // A role that may connect but not create: one line that says what it is missing, nothing made.
    const std::string guest = "qsb_guest_" + std::to_string(::getpid());
    postgres_exec("postgres", "DROP ROLE IF EXISTS " + guest);
    postgres_exec("postgres", "CREATE ROLE " + guest + " LOGIN");
    const std::string other = owned_database("other", "qsb_other_" + std::to_string(::getpid()));
    const process_result refused = history({"import", "--history", postgres_uri(other, guest), dir.file("run.json")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("may not create the schema quicksort_bench"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    for (const auto& d : {database, other}) {
        postgres_exec("postgres", "DROP DATABASE " + d + " WITH (FORCE)");
    }
}

// A role the schema's grants leave out hears so, by name, with the grants it needs, and a role that
// may read but not write is refused a --record before anything is measured.
TEST(PostgresHistory, PrivilegesAreSaidAsSuchAndCheckedBeforeTheRun) {
    const scratch_dir dir;
    write_text(dir.file("run.json"), run_document(100, 0));
    const history_place place("postgresql", dir);
    ASSERT_EQ(history({"import", "--history", place.location(), dir.file("run.json")}).exit_code, 0);
    const std::string tail = place.location().substr(place.location().find('@') + 1);
    const std::string database = tail.substr(1, tail.find('?') - 1);
    const std::string reader = "qsb_reader_" + std::to_string(::getpid());
    postgres_exec("postgres", "DROP ROLE IF EXISTS " + reader);
    postgres_exec("postgres", "CREATE ROLE " + reader + " LOGIN");
    const std::string as_reader = postgres_uri(database, reader);

    for (const words& command : {words{"list"}, words{"export"}, words{"machines"}, words{"trend"}}) {
        const process_result r = history(with(command, {"--history", as_reader}));
        EXPECT_EQ(r.exit_code, 2) << command[0] << r.out;
        EXPECT_EQ(r.out, "") << command[0];
        EXPECT_NE(r.err.find("permission denied on schema quicksort_bench"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("USAGE on the schema quicksort_bench, SELECT on its tables"), std::string::npos) << r.err;
    }
    postgres_exec(database, "GRANT USAGE ON SCHEMA quicksort_bench TO " + reader +
                                "; GRANT SELECT ON ALL TABLES IN SCHEMA quicksort_bench TO " + reader);
    const process_result listed = history({"list", "--history", as_reader});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("host-a"), std::string::npos) << listed.out;

    const process_result record = run_process(bench_binary(), {"--size", "2000", "--runs", "2", "--record", "--history",
                                                               as_reader});
    EXPECT_EQ(record.exit_code, 2) << record.err;
    EXPECT_EQ(record.out.find("Results:"), std::string::npos) << "refused before any sort";
    EXPECT_NE(record.err.find("no INSERT on quicksort_bench.machines, INSERT on quicksort_bench.runs"),
              std::string::npos)
        << record.err;
    EXPECT_NE(record.err.find("USAGE on its sequences"), std::string::npos) << record.err;
    postgres_exec(database, "REVOKE ALL ON ALL TABLES IN SCHEMA quicksort_bench FROM " + reader +
                                "; REVOKE ALL ON SCHEMA quicksort_bench FROM " + reader);
    postgres_exec("postgres", "DROP ROLE " + reader);
}

TEST(PostgresHistory, WhatIsNotOursIsRefusedAndLeftAsItIs) {
    const scratch_dir dir;
    write_text(dir.file("run.json"), run_document(100, 0));
    const history_place place("postgresql", dir);
    // Another program's table of the same name lives beside ours, untouched.
    pqxx::connection c(place.location());
    pqxx::nontransaction sql(c);
    sql.exec("CREATE TABLE public.runs (note TEXT); INSERT INTO public.runs VALUES ('theirs')");
    EXPECT_EQ(history({"import", "--history", place.location(), dir.file("run.json")}).exit_code, 0);
    EXPECT_EQ(sql.exec("SELECT note FROM public.runs")[0][0].as<std::string>(), "theirs");
    EXPECT_EQ(sql.exec("SELECT count(*) FROM public.runs")[0][0].as<int>(), 1);

    // A newer schema, and a schema of our name that is not ours: refused, as they are.
    sql.exec("UPDATE quicksort_bench.schema_info SET version = 99");
    const process_result newer = history({"list", "--history", place.location()});
    EXPECT_EQ(newer.exit_code, 2);
    EXPECT_NE(newer.err.find("written by a newer quicksort_bench (schema 99"), std::string::npos) << newer.err;
    sql.exec("DROP SCHEMA quicksort_bench CASCADE; CREATE SCHEMA quicksort_bench; "
             "CREATE TABLE quicksort_bench.notes (text TEXT)");
    const process_result foreign = history({"import", "--history", place.location(), dir.file("run.json")});
    EXPECT_EQ(foreign.exit_code, 2);
    EXPECT_NE(foreign.err.find("is not this program's"), std::string::npos) << foreign.err;
    EXPECT_EQ(sql.exec("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'quicksort_bench'")[0][0]
                  .as<int>(),
              1);
}

TEST(PostgresHistory, AServerThatCannotBeReachedRefusesTheRunBeforeItMeasures) {
    const scratch_dir dir;
    const auto start = std::chrono::steady_clock::now();
    const process_result r =
        run_process(bench_binary(), {"--size", "2000", "--runs", "2", "--record", "--history",
                                     "postgresql://nobody@/nothing?host=" + dir.file("no-server") + "&port=54329"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out.find("Results:"), std::string::npos) << "nothing measured";
    EXPECT_NE(r.err.find("cannot use the history postgresql://nobody@/nothing"), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// A password is never printed, whatever its characters and wherever it was given; one on the
// command line is said to be visible.
TEST(PostgresHistory, APasswordIsNeverShown) {
    const struct {
        std::string location;
        std::string shown;
    } cases[] = {
        {"postgresql://ci:s3cret@db.example.org:5432/bench?sslmode=verify-full",
         "postgresql://ci:***@db.example.org:5432/bench?sslmode=verify-full"},
        {"postgres://ci@db/bench", "postgres://ci@db/bench"},
        {"postgresql://db/bench?user=ci", "postgresql://db/bench?user=ci"},
        {"postgresql://:pw@/bench?host=/run/pg", "postgresql://:***@/bench?host=/run/pg"},
        {"postgresql://ci:p@ss/w/rd@db/bench", "postgresql://ci:***@db/bench"},
        {"postgresql://ci:a?b#c@db/bench?sslmode=require", "postgresql://ci:***@db/bench?sslmode=require"},
        {"postgresql://ci@db/bench?password=p@ss/w?rd&sslmode=require",
         "postgresql://ci@db/bench?password=***&sslmode=require"},
        {"postgresql://db/bench?", "postgresql://db/bench"},
        {"host=db dbname=bench password='it\\'s me' user=ci", "host=db dbname=bench password=*** user=ci"},
        {"host='/run/my pg' dbname=bench", "host='/run/my pg' dbname=bench"},
        {"service=team", "service=team"},
        {"/home/ci/history.sqlite", "/home/ci/history.sqlite"},
        {"./host=x", "./host=x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_location(c.location), c.shown) << c.location;
    }

    // Every output and export of a run recorded, listed, trended and pushed, with a password holding
    // each character that ends a part of a URI, given in each place a password can be.
    const scratch_dir dir;
    const history_place place("postgresql", dir);
    const std::string password = "S3c@r/t:p?w#d%41";
    const std::string uri = place.location();                 // postgresql://postgres@/DB?host=H&port=P
    const std::string tail = uri.substr(uri.find('@') + 1);   // /DB?host=H&port=P
    const std::string database = tail.substr(1, tail.find('?') - 1);
    const std::string socket = tail.substr(tail.find("host=") + 5, tail.find('&') - tail.find("host=") - 5);
    const std::string port = tail.substr(tail.find("port=") + 5);
    const std::string forms[] = {
        "postgresql://postgres:" + password + "@" + tail,
        uri + "&password=" + password,
        "host=" + socket + " port=" + port + " dbname=" + database + " user=postgres password='" + password + "'",
    };
    write_text(dir.file("run.json"), run_document(100, 0));
    const auto never_shows = [&](const std::string& text, const std::string& where) {
        for (const char* part : {"S3c", "w#d", "t:p"}) {
            EXPECT_EQ(text.find(part), std::string::npos) << where << ": " << text;
        }
    };
    for (const auto& form : forms) {
        const process_result r = run_process(bench_binary(), {"--size", "2000", "--runs", "2", "--record", "--history",
                                                              form, "--export-json", dir.file("r.json")});
        EXPECT_EQ(r.exit_code, 0) << form << r.err;
        EXPECT_NE(r.err.find("Recorded as run"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("~/.pgpass"), std::string::npos) << "a password on the command line is visible: " << r.err;
        never_shows(r.out + r.err + read_text(dir.file("r.json")), "the run");
        const process_result list = history({"list", "--history", form});
        EXPECT_EQ(list.exit_code, 0) << list.err;
        never_shows(list.out + list.err, "list");
        const process_result trend = history({"trend", "--history", form, "--export-json", dir.file("t.json"),
                                              "--export-html", dir.file("t.html")});
        EXPECT_EQ(trend.exit_code, 0) << trend.err;
        never_shows(trend.out + trend.err + read_text(dir.file("t.json")) + read_text(dir.file("t.html")), "trend");
        const process_result push =
            history({"push", "--history", dir.file("local.sqlite"), "--to", form});
        never_shows(push.out + push.err, "push");
        std::string missing = form;
        missing.replace(missing.find(database), database.size(), "no_such_database");
        const process_result refused = history({"list", "--history", missing});
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_NE(refused.err.find("no_such_database"), std::string::npos) << refused.err;
        never_shows(refused.out + refused.err, "an error");
    }
    // A key/value string was a connection above; one that starts with no libpq keyword is refused,
    // never made a file.
    const process_result typo = run_process(
        "/bin/bash", {"-c", "cd '" + dir.path.string() + "' && '" + bench_binary() + "' history list --history 'dbnme=q'"});
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_NE(typo.err.find("'dbnme' is not one of libpq's keywords"), std::string::npos) << typo.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "dbnme=q"));
    EXPECT_EQ(history({"list", "--history", uri + "&"}).exit_code, 0) << "a query ending in '&', as libpq allows";
    EXPECT_EQ(history({"import", "--history", dir.file("local.sqlite"), dir.file("run.json")}).exit_code, 0);
    const process_result pushed = history({"push", "--history", dir.file("local.sqlite"), "--to", forms[0]});
    EXPECT_EQ(pushed.exit_code, 0) << pushed.err;

    // libpq's own messages quote what it could not read: the password is taken out of them.
    for (const std::string& bad : {"postgresql://postgres:MySecret%zz@" + tail,
                                   std::string("postgresql://postgres:MySecret@[::1/q"),
                                   "host=" + socket + " dbname=" + database + " password='MySecret"}) {
        const process_result r = history({"list", "--history", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_EQ(r.err.find("MySecret"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quicksort_bench: error: "), std::string::npos) << r.err;
    }
}

// The suite's own server ends with the run that started it, even when that run stops early and
// never reaches the fixture that stops it.
TEST(PostgresHistory, TheTestServerEndsWithTheRunThatStartedIt) {
    const std::string folder = "/tmp/qsb-postgres-ended-" + std::to_string(::getpid());
    const std::string script = std::string(QSB_TEST_DATA) + "/../postgres.sh";
    // A shell stands for ctest: it starts the server and ends without stopping it.
    const process_result started = run_process("/bin/bash", {"-c", "'" + script + "' start '" + folder + "'; exit $?"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    const std::string pid_file = folder + "/data/postmaster.pid";
    bool gone = false;
    for (int k = 0; k < 100 && !gone; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = !std::filesystem::exists(folder);
    }
    EXPECT_TRUE(gone) << "the server in " << folder << " outlived the run that started it";
    if (!gone) {
        run_process(script, {"stop", folder});
    }
}
