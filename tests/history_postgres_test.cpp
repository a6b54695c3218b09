// The PostgreSQL history as a team's server sees it: an ordinary role that owns its database, what
// is not ours left as it is, a server that cannot be reached, a password never shown.
#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli/child_process.hpp"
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
    EXPECT_HAS(owned.out, "as run 1") << owned.out;

    // A role that may connect but not create: one line that says what it is missing, nothing made.
    const std::string guest = "qsb_guest_" + std::to_string(::getpid());
    postgres_exec("postgres", "DROP ROLE IF EXISTS " + guest);
    postgres_exec("postgres", "CREATE ROLE " + guest + " LOGIN");
    const std::string other = owned_database("other", "qsb_other_" + std::to_string(::getpid()));
    const process_result refused = history({"import", "--history", postgres_uri(other, guest), dir.file("run.json")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_HAS(refused.err, "may not create the schema quicksort_bench") << refused.err;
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
        EXPECT_HAS(r.err, "permission denied on schema quicksort_bench") << r.err;
        EXPECT_HAS(r.err, "USAGE on the schema quicksort_bench, SELECT on its tables") << r.err;
    }
    postgres_exec(database, "GRANT USAGE ON SCHEMA quicksort_bench TO " + reader +
                                "; GRANT SELECT ON ALL TABLES IN SCHEMA quicksort_bench TO " + reader);
    const process_result listed = history({"list", "--history", as_reader});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_HAS(listed.out, "host-a") << listed.out;

    const process_result record = run_process(bench_binary(), {"--size", "2000", "--runs", "2", "--record", "--history",
                                                               as_reader});
    EXPECT_EQ(record.exit_code, 2) << record.err;
    EXPECT_LACKS(record.out, "Results:") << "refused before any sort";
    EXPECT_HAS(record.err, "no INSERT on quicksort_bench.machines, INSERT on quicksort_bench.runs") << record.err;
    EXPECT_HAS(record.err, "USAGE on its sequences") << record.err;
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
    EXPECT_HAS(newer.err, "written by a newer quicksort_bench (schema 99") << newer.err;
    sql.exec("DROP SCHEMA quicksort_bench CASCADE; CREATE SCHEMA quicksort_bench; "
             "CREATE TABLE quicksort_bench.notes (text TEXT)");
    const process_result foreign = history({"import", "--history", place.location(), dir.file("run.json")});
    EXPECT_EQ(foreign.exit_code, 2);
    EXPECT_HAS(foreign.err, "is not this program's") << foreign.err;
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
    EXPECT_LACKS(r.out, "Results:") << "nothing measured";
    EXPECT_HAS(r.err, "cannot use the history postgresql://nobody@/nothing") << r.err;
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
        {"host=db dbname=bench password='it\\'s me' user=ci", "host=db dbname=bench password=*** user=ci"},
        {"host='/run/my pg' dbname=bench", "host='/run/my pg' dbname=bench"},
        {"/home/ci/history.sqlite", "/home/ci/history.sqlite"},
        {"./host=x", "./host=x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_location(c.location), c.shown) << c.location;
    }

    // Every place that shows a location, with a password holding each character that ends a part of
    // a URI, given in each place a password can be: each form on a database of its own.
    const scratch_dir dir;
    const std::string password = "S3c@r/t:p?w#d%41";
    write_text(dir.file("run.json"), run_document(100, 0));
    ASSERT_EQ(history({"import", "--history", dir.file("local.sqlite"), dir.file("run.json")}).exit_code, 0);
    for (int form = 0; form < 3; ++form) {
        const history_place place("postgresql", dir);
        const std::string uri = place.location();               // postgresql://postgres@/DB?host=H&port=P
        const std::string tail = uri.substr(uri.find('@') + 1); // /DB?host=H&port=P
        const std::string database = tail.substr(1, tail.find('?') - 1);
        const std::string socket = tail.substr(tail.find("host=") + 5, tail.find('&') - tail.find("host=") - 5);
        const std::string located[] = {
            "postgresql://postgres:" + password + "@" + tail,
            uri + "&password=" + password,
            "host=" + socket + " port=" + tail.substr(tail.find("port=") + 5) + " dbname=" + database +
                " user=postgres password='" + password + "'",
        };
        const std::string& at = located[form];
        std::string missing = at;
        missing.replace(missing.find(database), database.size(), "no_such_database");
        const std::string bench = "'" + bench_binary() + "' ";
        const struct {
            std::string command; // for bash, with the location quoted
            const char* says;    // what proves the path was taken
        } places[] = {
            {bench + "history list --history \"$H\"", "holds no runs yet"},
            {bench + "--size 2000 --runs 2 --record --history \"$H\" --export-json t.json", "Recorded as run 1 in"},
            {bench + "history list --history \"$H\"", "Runs in "},
            {bench + "history trend --history \"$H\" --export-json t.json --export-html t.html --export-markdown t.md "
                     "--chart t.svg",
             "Trends in "},
            {bench + "history push --history local.sqlite --to \"$H\"", "pushed 1 run to"},
            {bench + "history list --history \"$M\"", "cannot use the history"},
            {bench + "history export --history \"$M\"", "cannot use the history"},
        };
        for (const auto& p : places) {
            const process_result r = run_process(
                "/bin/bash", {"-c", "cd '" + dir.path.string() + "' && rm -f t.* && H=\"$0\"; M=\"$1\"; " + p.command +
                                        " 2>&1; cat t.* 2>/dev/null; true",
                              at, missing});
            EXPECT_HAS(r.out, p.says) << form << ": " << r.out;
            EXPECT_LACKS(r.out, "S3c") << form << ": " << r.out;
            EXPECT_LACKS(r.out, "w#d") << form << ": " << r.out;
        }
        // Waiting for another session's lock, and interrupted while storing: the import line too.
        std::thread holder = hold_write_lock(place, dir, 100, dir.file("release"));
        run_options stop;
        stop.marker = "waiting for the history";
        stop.signal = SIGTERM;
        const process_result stopped = run_process(
            "/bin/bash", {"-c", "XDG_STATE_HOME='" + dir.path.string() + "' exec " + bench_binary() +
                                    " --size 2000 --runs 2 --no-pause --record --history \"$0\" 2>&1", at},
            stop);
        write_text(dir.file("release"), "");
        holder.join();
        std::filesystem::remove(dir.file("release"));
        EXPECT_HAS(stopped.out, "history import --history") << stopped.out;
        EXPECT_LACKS(stopped.out, "S3c") << stopped.out;
        EXPECT_LACKS(stopped.out, "w#d") << stopped.out;
        if (form == 0) {
            EXPECT_EQ(history({"list", "--history", uri + "&"}).exit_code, 0) << "a query ending in '&', as libpq allows";
        }
    }
    // A child measures without the history: its command line never holds the location, in any form.
    for (const std::string& location : {"postgresql://ci:" + password + "@db/q",
                                        "postgresql://ci@db/q?password=" + password,
                                        "host=db dbname=q password='" + password + "'"}) {
        options recording;
        recording.record = true;
        recording.history_file = location;
        for (const auto& word : child_arguments(recording)) {
            EXPECT_LACKS(word, "S3c") << word;
        }
    }

    // A key/value string was a connection above; one that starts with no libpq keyword is refused,
    // never made a file.
    const process_result typo = run_process(
        "/bin/bash", {"-c", "cd '" + dir.path.string() + "' && '" + bench_binary() + "' history list --history 'dbnme=q'"});
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_HAS(typo.err, "'dbnme' is not one of libpq's keywords") << typo.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "dbnme=q"));

    // libpq's own messages quote what it could not read: the password is taken out of them.
    const std::string tail = postgres_uri("q").substr(postgres_uri("q").find('@') + 1);
    for (const std::string& bad : {"postgresql://postgres:MySecret%zz@" + tail,
                                   std::string("postgresql://postgres:MySecret@[::1/q"),
                                   std::string("host=/tmp dbname=q password='MySecret")}) {
        const process_result r = history({"list", "--history", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_LACKS(r.err, "MySecret") << r.err;
        EXPECT_HAS(r.err, "quicksort_bench: error: ") << r.err;
    }
}

