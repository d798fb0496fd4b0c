// Runs the corvane binary (argv[2]) under the official MCP TypeScript client against a small
// HTTP tracker served here: handshake, ping, the tool list against the golden file, and tool calls
// that succeed and fail. Exits non-zero on the first mismatch. CORVANE_E2E_COMMAND, when set, is
// the command that starts the program instead, its words split at spaces (the Windows build under
// wine: "/usr/bin/env WINEDEBUG=-all /usr/bin/wine /path/to/corvane.exe").
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import http from "node:http";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [command, ...args] = process.env.CORVANE_E2E_COMMAND
  ? process.env.CORVANE_E2E_COMMAND.split(" ").filter((word) => word !== "")
  : [process.argv[2]];
if (!command) {
  console.error("usage: node sdk_client.mjs <path to corvane>");
  process.exit(2);
}

const projectsTarget =
  "/api/admin/projects?fields=id,shortName,name,description,archived," +
  "leader(id,login,fullName,email,banned)&$top=100&$skip=0";
const meTarget = "/api/users/me?fields=id,login,fullName,email,banned";
const answers = new Map([
  [projectsTarget, [200, '[{"id":"0-1","shortName":"P","name":"Project","leader":{"login":"ann"}}]']],
  [meTarget, [200, '{"id":"1-1","login":"ann","fullName":"Ann","email":"a@x","banned":false}']],
]);
const seen = [];
const tracker = http.createServer((request, response) => {
  seen.push(`${request.method} ${request.url} ${request.headers.authorization}`);
  const [status, body] = answers.get(request.url) ?? [404, `no answer for ${request.url}`];
  response.writeHead(status, { "content-type": "application/json" });
  response.end(body);
});
await new Promise((resolve) => tracker.listen(0, "127.0.0.1", resolve));
const baseUrl = `http://127.0.0.1:${tracker.address().port}/`;

const transport = new StdioClientTransport({
  command,
  args,
  env: { YOUTRACK_BASE_URL: baseUrl, YOUTRACK_TOKEN: "interop-token", NO_COLOR: "1" },
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (chunk) => {
  stderr += chunk;
});
const client = new Client({ name: "corvane-interop", version: "1.0.0" });

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "corvane", version: "0.1.0" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(
    client.getInstructions(),
    "corvane server. Tools to search and manage issues (get/create/update/delete, apply " +
      "commands to change state/assignee/priority/tags, activity history, custom fields, " +
      "attachments, link types), comments, time-tracking work items, projects (states, VCS), " +
      "knowledge base articles, agile boards and sprints, and users. Configured via " +
      "YOUTRACK_BASE_URL and YOUTRACK_TOKEN.",
  );

  assert.deepEqual(await client.ping(), {});

  const golden = JSON.parse(
    readFileSync(fileURLToPath(new URL("../src/golden/tools_list.json", import.meta.url)), "utf8"),
  );
  const listed = await client.listTools();
  assert.equal(listed.tools.length, 30);
  assert.deepEqual(listed, golden);

  assert.deepEqual(await client.callTool({ name: "list_projects", arguments: {} }), {
    content: [
      {
        type: "text",
        text:
          "[\n  {\n" +
          '    "id": "0-1",\n' +
          '    "shortName": "P",\n' +
          '    "name": "Project",\n' +
          '    "description": "",\n' +
          '    "archived": false,\n' +
          '    "leader": {\n' +
          '      "id": "",\n' +
          '      "login": "ann",\n' +
          '      "fullName": "",\n' +
          '      "email": "",\n' +
          '      "banned": false\n' +
          "    }\n" +
          "  }\n]",
      },
    ],
    isError: false,
  });
  assert.deepEqual(await client.callTool({ name: "get_current_user" }), {
    content: [
      {
        type: "text",
        text:
          "{\n" +
          '  "id": "1-1",\n' +
          '  "login": "ann",\n' +
          '  "fullName": "Ann",\n' +
          '  "email": "a@x",\n' +
          '  "banned": false\n' +
          "}",
      },
    ],
    isError: false,
  });

  const failures = [
    [{ name: "get_project", arguments: { short_name: "Q" } }, -32603, "project 'Q' not found"],
    [{ name: "get_project", arguments: {} }, -32602,
      "failed to deserialize parameters: missing field `short_name`"],
    [{ name: "no_such_tool", arguments: {} }, -32602, "tool not found"],
  ];
  for (const [params, code, message] of failures) {
    await assert.rejects(client.callTool(params), (error) => {
      assert.equal(error.code, code, JSON.stringify(params));
      assert.equal(error.message, `MCP error ${code}: ${message}`, JSON.stringify(params));
      assert.equal(error.data, undefined, JSON.stringify(params));
      return true;
    });
  }

  const auth = "Bearer interop-token";
  assert.deepEqual(seen, [
    `GET ${projectsTarget} ${auth}`,
    `GET ${meTarget} ${auth}`,
    `GET ${projectsTarget} ${auth}`,
  ]);
} catch (error) {
  console.error(`corvane standard error:\n${stderr}`);
  throw error;
} finally {
  await client.close();
  tracker.close();
}
