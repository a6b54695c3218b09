// The PostgreSQL history as a team's server sees it: an ordinary role that owns its database, what
// is not ours left as it is, a server that cannot be reached, a password never shown.
#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <unistd.h>

#include <chrono>

#include "history/store.hpp"
#include "history_places.hpp"

namespace {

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

// A password in a URI is never printed, and one on the command line is said to be visible.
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
        {"/home/ci/history.sqlite", "/home/ci/history.sqlite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_location(c.location), c.shown);
    }
    const scratch_dir dir;
    const history_place place("postgresql", dir);
    std::string with_password = place.location();
    with_password.replace(with_password.find("postgres@"), 9, "postgres:s3cret@");
    const process_result r = run_process(bench_binary(), {"--size", "2000", "--runs", "2", "--record", "--history",
                                                          with_password, "--export-json", dir.file("r.json")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir.file("r.json")).find("s3cret"), std::string::npos);
    EXPECT_NE(r.err.find("postgres:***@"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("~/.pgpass"), std::string::npos) << "a password on the command line is visible: " << r.err;
}
