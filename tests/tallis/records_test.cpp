#include "tallis/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/record_outcomes.hpp"

namespace tallis {
namespace {

using platform::json::from_text;
using platform::json::from_value;
using platform::json::parse;
using platform::json::to_pretty_text;

using test_support::expect_outcomes;
using Case = test_support::OutcomeCase;

// The compact write form of what `body` reads as, or the failure's text.
template <class T>
std::string compact(std::string_view body) {
  return test_support::from_text_outcome<T>(body);
}

// The pretty write form of what `body` reads as, or the failure's text.
template <class T>
std::string pretty(std::string_view body) {
  auto result = from_text<T>(body);
  if (!result) return to_text(result.error());
  return to_pretty_text(*result);
}

TEST(IssueRecord, ReadsAndWritesByItsTable) {
  const Case cases[] = {
      {"{}", "missing field `idReadable` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Issue with 6 elements at line 1 column 2"},
      {R"({"idReadable":"A-1","summary":null})",
       R"({"idReadable":"A-1","summary":"","description":"","customFields":[]})"},
      {R"({"idReadable":"A-1","resolved":0,"sprints":[]})",
       R"({"idReadable":"A-1","summary":"","description":"","resolved":0,"customFields":[]})"},
      {R"({"idReadable":"A-1","resolved":null,"sprints":[{"id":"s","name":"S"}]})",
       R"({"idReadable":"A-1","summary":"","description":"","customFields":[],)"
       R"("sprints":[{"id":"s","name":"S","isCurrent":false,"start":null,"finish":null,"archived":false}]})"},
      {R"({"idReadable":"A-1","customFields":null})",
       "invalid type: null, expected a sequence at line 1 column 39"},
      {R"({"$type":"Issue","idReadable":"A-1","assignee":{"login":"x"},"$type":"Issue"})",
       R"({"idReadable":"A-1","summary":"","description":"","customFields":[]})"},
      {R"({"idReadable":"A","customFields":[{"name":"P"},{"name":"E","value":{"name":"x","$type":"T","n":1.50,"i":12}}]})",
       R"({"idReadable":"A","summary":"","description":"","customFields":[{"name":"P","value":null},)"
       R"({"name":"E","value":{"name":"x","$type":"T","n":1.5,"i":12}}]})"},
      {R"({"idReadable":"A","customFields":[{"value":1}]})",
       "missing field `name` at line 1 column 45"},
      {R"({"idReadable":"A","summary":"line\nbreak \"q\" \u0001 é"})",
       R"({"idReadable":"A","summary":"line\nbreak \"q\" \u0001 é","description":"","customFields":[]})"},
  };
  expect_outcomes<Issue>(cases);
}

TEST(IssueSideRecords, EdgeCases) {
  EXPECT_EQ(compact<Sprint>(R"({"id":"1","name":"a","id":"2"})"),
            "duplicate field `id` at line 1 column 25");
  EXPECT_EQ(compact<Sprint>(R"(["1"])"),
            "invalid length 1, expected struct Sprint with 6 elements at line 1 column 5");
  EXPECT_EQ(
      compact<Sprint>(R"(["1","S"])"),
      R"({"id":"1","name":"S","isCurrent":false,"start":null,"finish":null,"archived":false})");
  EXPECT_EQ(compact<std::vector<IssueComment>>(R"([{"id":"c1"},{"id":"c2","author":null}])"),
            "invalid type: null, expected struct Author at line 1 column 37");
  EXPECT_EQ(
      compact<std::vector<IssueComment>>(R"([{"id":"c","text":null,"author":[]}])"),
      R"([{"id":"c","created":null,"updated":null,"text":"","author":{"login":"","fullName":""}}])");
  EXPECT_EQ(compact<std::vector<WorkItem>>(R"([{"duration":{"minutes":null}}])"),
            "invalid type: null, expected i64 at line 1 column 28");
  EXPECT_EQ(compact<std::vector<WorkItem>>(R"([{"text":null}])"),
            "invalid type: null, expected a string at line 1 column 13");
  EXPECT_EQ(compact<std::vector<WorkItem>>(R"([{"duration":null}])"),
            "invalid type: null, expected struct WorkDuration at line 1 column 17");
  EXPECT_EQ(compact<std::vector<Attachment>>(R"([{"id":"1","size":1.5}])"),
            "invalid type: floating point `1.5`, expected i64 at line 1 column 21");
  EXPECT_EQ(compact<std::vector<Attachment>>(R"([{"id":"1","size":9223372036854775808}])"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37");
  EXPECT_EQ(compact<std::vector<IssueLinkType>>(
                R"([{"name":null,"directed":null},{"name":"D","localizedName":""}])"),
            R"([{"name":"","directed":false},{"name":"D","localizedName":"","directed":false}])");
  EXPECT_EQ(compact<CustomFieldsOnly>(R"({"customFields":[{"name":"P","value":[1,"x"]}]})"),
            R"({"customFields":[{"name":"P","value":[1,"x"]}]})");
}

TEST(IssueSideRecords, ReadFromParsedElements) {
  const Case links[] = {
      {R"({"linkType":{"name":"a"},"linkType":{"name":"b"},"issues":[{"idReadable":"X-1","resolved":5}]})",
       R"({"linkType":{"name":"b","directed":false},)"
       R"("issues":[{"idReadable":"X-1","summary":"","description":"","resolved":5,"customFields":[]}]})"},
      {R"({"linkType":{"name":"a"},"issues":[{"summary":"no id"}]})", "missing field `idReadable`"},
      {R"({"linkType":null})", "invalid type: null, expected struct IssueLinkType"},
  };
  expect_outcomes<IssueLink, true>(links);
  const Case states[] = {
      {R"({"name":null,"description":"d","isResolved":true})",
       R"({"name":"","description":"d","isResolved":true})"},
      {R"(["Open","",false])", R"({"name":"Open","description":"","isResolved":false})"},
      {R"({"name":"Open","isResolved":null})", "invalid type: null, expected a boolean"},
      {"5", "invalid type: integer `5`, expected struct BundleValue"},
      {R"(["Open","",false,1])", "invalid length 4, expected fewer elements in array"},
  };
  expect_outcomes<BundleValue, true>(states);
}

TEST(ActivityRecord, EdgeCases) {
  const std::string_view only_id =
      R"([{"id":"1","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
      R"("field":null,"added":null,"removed":null}])";
  const Case cases[] = {
      {R"([{"id":"1"}])", only_id},
      {R"([["1"]])", only_id},
      {R"([{"id":"1","field":null}])", only_id},
      {"[[]]", "invalid length 0, expected struct Activity with 7 elements at line 1 column 3"},
      {R"([{"timestamp":1}])", "missing field `id` at line 1 column 16"},
      {R"([{"id":null}])", "invalid type: null, expected a string at line 1 column 11"},
      {R"([{"id":"1","timestamp":null}])", "invalid type: null, expected i64 at line 1 column 27"},
      {R"([{"id":"1","author":null}])",
       "invalid type: null, expected struct Author at line 1 column 24"},
      {R"([{"id":"1"},{"id":"2","category":null}])",
       "invalid type: null, expected struct ActivityCategory at line 1 column 37"},
      {R"([{"id":"1","field":"x"}])",
       "invalid type: string \"x\", expected struct ActivityField at line 1 column 22"},
      {R"([{"id":"1","field":{"customField":"x"}}])",
       "invalid type: string \"x\", expected struct ActivityCustomFieldRef at line 1 column 37"},
      {R"([{"id":"1","field":{"name":"State"},"added":[{"name":"Done","$type":"StateBundleElement","id":"9"}],"removed":[]}])",
       R"([{"id":"1","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
       R"("field":{"name":"State","customField":null},)"
       R"("added":[{"name":"Done","$type":"StateBundleElement","id":"9"}],"removed":[]}])"},
      {R"([{"id":"1","id":"2"}])", "duplicate field `id` at line 1 column 15"},
  };
  expect_outcomes<std::vector<Activity>>(cases);
}

TEST(ProjectUserArticleRecords, EdgeCases) {
  const Case users[] = {
      {"{}", R"({"id":"","login":"","fullName":"","email":"","banned":false})"},
      {R"({"email":null,"banned":true})",
       R"({"id":"","login":"","fullName":"","email":"","banned":true})"},
      {R"({"banned":null})", "invalid type: null, expected a boolean at line 1 column 14"},
  };
  expect_outcomes<User>(users);
  const Case projects[] = {
      {R"([{"id":"0-1","shortName":"P"},{"id":"0-2","shortName":"Q","leader":null}])",
       R"([{"id":"0-1","shortName":"P","name":"","description":"","archived":false,"leader":null},)"
       R"({"id":"0-2","shortName":"Q","name":"","description":"","archived":false,"leader":null}])"},
      {R"([{"id":"0-1","shortName":"P","leader":{"login":"l"}}])",
       R"([{"id":"0-1","shortName":"P","name":"","description":"","archived":false,)"
       R"("leader":{"id":"","login":"l","fullName":"","email":"","banned":false}}])"},
      {R"([{"name":"x"}])", "missing field `id` at line 1 column 13"},
      {R"([{"id":"0-1"}])", "missing field `shortName` at line 1 column 13"},
      {R"([{"id":"0-1","shortName":null}])",
       "invalid type: null, expected a string at line 1 column 29"},
      {R"([null])", "invalid type: null, expected struct Project at line 1 column 5"},
      {R"([{"id":"0-1","shortName":"P","archived":null}])",
       "invalid type: null, expected a boolean at line 1 column 44"},
  };
  expect_outcomes<std::vector<Project>>(projects);
  const std::string_view empty_article =
      R"({"id":"","idReadable":"","summary":"","content":"","updated":0,"created":0,)"
      R"("hasChildren":false,"parentArticle":null,"project":null,"tags":[],"visibility":null,"reporter":null})";
  const Case articles[] = {
      {"{}", empty_article},
      {R"({"tags":null,"visibility":null,"reporter":null})", empty_article},
      {R"({"parentArticle":{},"visibility":{"$type":"UnlimitedVisibility","a":1}})",
       R"({"id":"","idReadable":"","summary":"","content":"","updated":0,"created":0,"hasChildren":false,)"
       R"("parentArticle":{"id":"","idReadable":"","summary":""},"project":null,"tags":[],)"
       R"("visibility":{"$type":"UnlimitedVisibility","a":1},"reporter":null})"},
      {R"({"created":null})", "invalid type: null, expected i64 at line 1 column 15"},
      {R"({"tags":[null]})", "invalid type: null, expected struct ArticleTag at line 1 column 13"},
      {R"({"tags":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
  };
  expect_outcomes<Article>(articles);
}

TEST(WriteOnlyRecords, IssueDetailAndVcsProcessor) {
  IssueDetail detail;
  detail.issue.id_readable = "A-1";
  detail.issue.sprints = {Sprint{.id = "s"}};
  detail.warnings = {"comments: HTTP 500 from http://t/api: "};
  EXPECT_EQ(to_pretty_text(detail), R"({
  "issue": {
    "idReadable": "A-1",
    "summary": "",
    "description": "",
    "customFields": [],
    "sprints": [
      {
        "id": "s",
        "name": "",
        "isCurrent": false,
        "start": null,
        "finish": null,
        "archived": false
      }
    ]
  },
  "comments": [],
  "workItems": [],
  "sprints": [],
  "links": [],
  "warnings": [
    "comments: HTTP 500 from http://t/api: "
  ]
})");
  const std::vector<VcsProcessor> processors = {
      {.type = "GitHubProcessor",
       .enabled = true,
       .path = "o/r",
       .server_url = "https://api.github.com"},
      {.type = "", .enabled = false, .path = "", .server_url = ""},
  };
  EXPECT_EQ(to_pretty_text(processors), R"([
  {
    "$type": "GitHubProcessor",
    "enabled": true,
    "path": "o/r",
    "serverUrl": "https://api.github.com"
  },
  {
    "enabled": false,
    "path": "",
    "serverUrl": ""
  }
])");
}

TEST(RoundTrip, IssueFromATrackerAnswer) {
  EXPECT_EQ(pretty<std::vector<Issue>>(R"([{"idReadable":"DEMO-7","summary":"Login fails",
"customFields":[{"name":"Priority","value":{"name":"Major","$type":"EnumBundleElement"},"$type":"SingleEnumIssueCustomField"},
{"name":"Assignee","value":{"login":"jane","fullName":"Jane Roe","$type":"User"},"$type":"SingleUserIssueCustomField"},
{"name":"Estimation","value":{"minutes":90,"presentation":"1h 30m","$type":"PeriodValue"}},
{"name":"Due","value":null},{"name":"Score","value":2.50}],
"assignee":{"fullName":"Jane Roe","login":"jane","$type":"User"},"$type":"Issue"}])"),
            R"([
  {
    "idReadable": "DEMO-7",
    "summary": "Login fails",
    "description": "",
    "customFields": [
      {
        "name": "Priority",
        "value": {
          "name": "Major",
          "$type": "EnumBundleElement"
        }
      },
      {
        "name": "Assignee",
        "value": {
          "login": "jane",
          "fullName": "Jane Roe",
          "$type": "User"
        }
      },
      {
        "name": "Estimation",
        "value": {
          "minutes": 90,
          "presentation": "1h 30m",
          "$type": "PeriodValue"
        }
      },
      {
        "name": "Due",
        "value": null
      },
      {
        "name": "Score",
        "value": 2.5
      }
    ]
  }
])");
}

TEST(RoundTrip, CommentsWorkItemsAttachmentsFromTrackerAnswers) {
  EXPECT_EQ(
      pretty<std::vector<IssueComment>>(
          R"([{"id":"4-17","created":1700000000000,"updated":null,"text":"Fixed in \"main\"",)"
          R"("author":{"login":"jane","fullName":"Jane Roe","$type":"User"},"$type":"IssueComment"}])"),
      R"([
  {
    "id": "4-17",
    "created": 1700000000000,
    "updated": null,
    "text": "Fixed in \"main\"",
    "author": {
      "login": "jane",
      "fullName": "Jane Roe"
    }
  }
])");
  EXPECT_EQ(
      pretty<std::vector<WorkItem>>(
          R"([{"date":1700000000000,"duration":{"minutes":45,"presentation":"45m","$type":"DurationValue"},)"
          R"("author":{"login":"joe","fullName":"Joe","$type":"User"},"text":"review","$type":"IssueWorkItem"}])"),
      R"([
  {
    "date": 1700000000000,
    "duration": {
      "minutes": 45,
      "presentation": "45m"
    },
    "author": {
      "login": "joe",
      "fullName": "Joe"
    },
    "text": "review"
  }
])");
  EXPECT_EQ(
      pretty<std::vector<WorkItemFull>>(
          R"([{"id":"8-3","date":1,"duration":{"minutes":5,"presentation":"5m"},"author":{"login":"joe"},"text":"t"}])"),
      R"([
  {
    "id": "8-3",
    "date": 1,
    "duration": {
      "minutes": 5,
      "presentation": "5m"
    },
    "author": {
      "login": "joe",
      "fullName": ""
    },
    "text": "t"
  }
])");
  EXPECT_EQ(
      pretty<std::vector<Attachment>>(
          R"([{"id":"9-1","name":"log.txt","url":"/api/files/9-1?sign=x","size":1024,"mimeType":"text/plain",)"
          R"("created":1700000000000,"author":{"login":"jane","fullName":"Jane Roe"},"$type":"IssueAttachment"}])"),
      R"([
  {
    "id": "9-1",
    "name": "log.txt",
    "url": "/api/files/9-1?sign=x",
    "size": 1024,
    "mimeType": "text/plain",
    "created": 1700000000000,
    "author": {
      "login": "jane",
      "fullName": "Jane Roe"
    }
  }
])");
}

TEST(RoundTrip, BoardsSprintsLinkTypesLinksStatesFromTrackerAnswers) {
  EXPECT_EQ(pretty<std::vector<AgileBoard>>(R"([{"id":"108-0","name":"Main","$type":"Agile"}])"),
            R"([
  {
    "id": "108-0",
    "name": "Main"
  }
])");
  EXPECT_EQ(
      pretty<std::vector<Sprint>>(
          R"([{"id":"109-2","name":"Sprint 2","isCurrent":true,"start":1700000000000,"finish":1701000000000,"archived":false,"$type":"Sprint"}])"),
      R"([
  {
    "id": "109-2",
    "name": "Sprint 2",
    "isCurrent": true,
    "start": 1700000000000,
    "finish": 1701000000000,
    "archived": false
  }
])");
  EXPECT_EQ(
      pretty<std::vector<IssueLinkType>>(
          R"([{"name":"Depend","localizedName":null,"sourceToTarget":"is required for","targetToSource":"depends on","directed":true,"$type":"IssueLinkType"}])"),
      R"([
  {
    "name": "Depend",
    "sourceToTarget": "is required for",
    "targetToSource": "depends on",
    "directed": true
  }
])");
  auto link = from_value<IssueLink>(std::move(*parse(
      R"({"linkType":{"name":"Relates","directed":false},"issues":[{"idReadable":"DEMO-2","summary":"Other","resolved":null}],"$type":"IssueLink"})")));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(to_pretty_text(*link), R"({
  "linkType": {
    "name": "Relates",
    "directed": false
  },
  "issues": [
    {
      "idReadable": "DEMO-2",
      "summary": "Other",
      "description": "",
      "customFields": []
    }
  ]
})");
  auto state = from_value<BundleValue>(std::move(*parse(
      R"({"name":"Fixed","description":null,"isResolved":true,"$type":"StateBundleElement"})")));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(to_pretty_text(*state), R"({
  "name": "Fixed",
  "description": "",
  "isResolved": true
})");
}

TEST(RoundTrip, ActivityProjectUserArticleFromTrackerAnswers) {
  EXPECT_EQ(
      pretty<std::vector<Activity>>(
          R"([{"id":"1-2.0-0","timestamp":1700000000000,"author":{"login":"jane","fullName":"Jane Roe"},)"
          R"("category":{"id":"CustomFieldCategory"},"field":{"name":"State","customField":{"name":"State","$type":"CustomField"}},)"
          R"("added":[{"name":"Fixed","id":"3-1"}],"removed":[{"name":"Open","id":"3-0"}],"$type":"CustomFieldActivityItem"}])"),
      R"([
  {
    "id": "1-2.0-0",
    "timestamp": 1700000000000,
    "author": {
      "login": "jane",
      "fullName": "Jane Roe"
    },
    "category": {
      "id": "CustomFieldCategory"
    },
    "field": {
      "name": "State",
      "customField": {
        "name": "State"
      }
    },
    "added": [
      {
        "name": "Fixed",
        "id": "3-1"
      }
    ],
    "removed": [
      {
        "name": "Open",
        "id": "3-0"
      }
    ]
  }
])");
  EXPECT_EQ(
      pretty<std::vector<Project>>(
          R"([{"id":"0-0","shortName":"DEMO","name":"Demo","description":null,"archived":false,)"
          R"("leader":{"id":"1-1","login":"admin","fullName":"Admin","email":"a@example.com","banned":false,"$type":"User"},"$type":"Project"}])"),
      R"([
  {
    "id": "0-0",
    "shortName": "DEMO",
    "name": "Demo",
    "description": "",
    "archived": false,
    "leader": {
      "id": "1-1",
      "login": "admin",
      "fullName": "Admin",
      "email": "a@example.com",
      "banned": false
    }
  }
])");
  EXPECT_EQ(
      pretty<User>(
          R"({"id":"1-3","login":"joe","fullName":"Joe","email":null,"banned":true,"$type":"Me"})"),
      R"({
  "id": "1-3",
  "login": "joe",
  "fullName": "Joe",
  "email": "",
  "banned": true
})");
  EXPECT_EQ(
      pretty<Article>(
          R"({"id":"139-5","idReadable":"DEMO-A-5","summary":"Setup","content":"Steps\n1. install","updated":1700000000001,)"
          R"("created":1700000000000,"hasChildren":true,"parentArticle":{"id":"139-1","idReadable":"DEMO-A-1","summary":"Root"},)"
          R"("project":{"id":"0-0","shortName":"DEMO","name":"Demo","$type":"Project"},"tags":[{"id":"6-1","name":"howto"}],)"
          R"("visibility":{"$type":"LimitedVisibility","permittedGroups":[{"name":"devs"}]},)"
          R"("reporter":{"login":"jane","fullName":"Jane Roe"},"$type":"Article"})"),
      R"({
  "id": "139-5",
  "idReadable": "DEMO-A-5",
  "summary": "Setup",
  "content": "Steps\n1. install",
  "updated": 1700000000001,
  "created": 1700000000000,
  "hasChildren": true,
  "parentArticle": {
    "id": "139-1",
    "idReadable": "DEMO-A-1",
    "summary": "Root"
  },
  "project": {
    "id": "0-0",
    "shortName": "DEMO",
    "name": "Demo"
  },
  "tags": [
    {
      "id": "6-1",
      "name": "howto"
    }
  ],
  "visibility": {
    "$type": "LimitedVisibility",
    "permittedGroups": [
      {
        "name": "devs"
      }
    ]
  },
  "reporter": {
    "login": "jane",
    "fullName": "Jane Roe"
  }
})");
}

}  // namespace
}  // namespace tallis
