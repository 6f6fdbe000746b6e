#!/usr/bin/env bash
# Drives the local HTTP API the way another program of this computer does: curl for the requests,
# jq to read the answers. Creates, reads, renames, changes, clears the secrets of and removes a group,
# a connection, a shared credential, an SSH server and an RD gateway, and starts an action on the
# connection. Prints the first step that fails and exits 1.
#
# Usage: resources_e2e.sh <base URL, e.g. http://127.0.0.1:8181> <user:password>
set -euo pipefail
base="$1"
credentials="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# call METHOD PATH [JSON BODY]: sets $status and $answer.
call() {
    local method="$1" path="$2" body="${3-}"
    local arguments=(-sS -g --max-time 60 -u "$credentials" -X "$method" -o "$work/body" -w '%{http_code}')
    if [ -n "$body" ]; then arguments+=(-H 'Content-Type: application/json' --data-binary "$body"); fi
    status="$(curl "${arguments[@]}" "$base$path")"
    answer="$(cat "$work/body")"
}

# expect STATUS METHOD PATH [JSON BODY]
expect() {
    local want="$1"
    shift
    call "$@"
    [ "$status" = "$want" ] || fail "$1 $2 answered $status, not $want: $answer"
}

# same JQ-FILTER WANTED [jq arguments...]: the filter's text output on the last answer.
same() {
    local filter="$1" want="$2"
    shift 2
    local got
    got="$(jq -r "$@" "$filter" <<<"$answer")" || fail "jq $filter on: $answer"
    [ "$got" = "$want" ] || fail "$filter is '$got', not '$want' in: $answer"
}

# ---- a group ----
expect 200 PUT /group '{"name":"Lab"}'
group="$(jq -r .uid <<<"$answer")"
expect 200 GET /groups
same '.[] | select(.uid == $u) | .name' Lab --arg u "$group"
expect 200 PUT "/group/$group" '{"name":"Lab <2>"}'
same . '{}'
expect 200 GET "/groups?output=html"
grep -qF '<td>Lab &lt;2&gt;</td>' <<<"$answer" || fail "the group's name is not escaped: $answer"
expect 400 PUT "/group/$group" '{"name":"x","colour":"red"}'
same .error 'Bad field'
expect 200 DELETE "/group/$group"
expect 404 GET "/group/$group"
same .error 'Group not found'

# ---- a connection: merge semantics, secrets through their own route ----
expect 200 PUT /connection '{"protocol":"rdp","name":"Desk","address":"127.0.0.1"}'
connection="$(jq -r .uid <<<"$answer")"
expect 200 GET "/connection/$connection"
same .name Desk
same .protocol rdp
expect 200 PUT "/connection/$connection" '{"name":"Desk 2"}'
expect 200 PUT "/connection/$connection" '{"notes":"rack 4"}'
expect 200 GET "/connection/$connection"
same '[.name, .notes] | join("|")' 'Desk 2|rack 4'
expect 400 PUT "/connection/$connection" '{"name":""}'
same .error 'Fields not validated'
same '.param[0].key' name
expect 200 GET /group/__allServers__
same '.[] | select(.uid == $u) | .name' 'Desk 2' --arg u "$connection"
expect 200 PUT "/connection/$connection/credentials" '{"rdp.password":"pa55"}'
expect 200 GET "/connection/$connection/credentials"
same '.["rdp.password"]' pa55
expect 200 GET "/connection/$connection"
same '[.has_password, (has("rdp.password"))] | map(tostring) | join("|")' 'true|false'
expect 200 DELETE "/connection/$connection/credentials"
expect 200 GET "/connection/$connection/credentials"
same . '{}'
expect 200 ACTION "/connection/$connection/control"
same . '{}'
expect 200 DELETE "/connection/$connection"
expect 404 GET "/connection/$connection"

# ---- a shared credential: merge semantics; its password is required ----
expect 200 PUT /credentials '{"name":"Ops","username":"root","password":"pw1"}'
credential="$(jq -r .uid <<<"$answer")"
expect 200 GET /credentials
same '.[] | select(.uid == $u) | [.name, .has_password, has("password")] | map(tostring) | join("|")' \
    'Ops|true|false' --arg u "$credential"
expect 200 PUT "/credentials/$credential" '{"name":"Ops 2"}'
expect 200 GET "/credentials/$credential"
same '[.name, .password] | join("|")' 'Ops 2|pw1'
expect 400 PUT "/credentials/$credential" '{"password":null}'
same '.param[0].key' password
expect 200 PUT "/credentials/$credential" '{"password":"pw2","username":null}'
expect 200 GET "/credentials/$credential"
same '[.password, has("username")] | map(tostring) | join("|")' 'pw2|false'
expect 200 DELETE "/credentials/$credential"
expect 404 DELETE "/credentials/$credential"

# ---- an SSH server and an RD gateway: replace semantics ----
check_gateway() {
    local resource="$1" list="$2" create="$3" replace="$4"
    expect 200 PUT "/$resource" "$create"
    local uid
    uid="$(jq -r .uid <<<"$answer")"
    expect 200 GET "/$list"
    same '.[] | select(.uid == $u) | [.has_password, has("password")] | map(tostring) | join("|")' 'true|false' \
        --arg u "$uid"
    expect 200 GET "/$list/$uid"
    same .password pw
    expect 200 PUT "/$resource/$uid" "$replace"
    expect 200 GET "/$list/$uid"
    same '[.host, has("port"), has("password")] | map(tostring) | join("|")' 'renamed.local|false|false'
    expect 400 PUT "/$resource/$uid" '{"uid":"someone-else","host":"x"}'
    same .error 'Bad field'
    expect 200 DELETE "/$resource/$uid"
    expect 404 DELETE "/$resource/$uid"
}
check_gateway sshserver sshservers \
    '{"host":"jump.local","port":2222,"username":"ops","auth_type":"password","password":"pw"}' \
    '{"host":"renamed.local","username":"ops","auth_type":"password"}'
check_gateway rdgateway rdgateways \
    '{"host":"gw.local","port":443,"username":"ops","password":"pw"}' \
    '{"host":"renamed.local","username":"ops"}'

echo "all steps passed"
