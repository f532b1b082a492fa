# The set-up the tessaly benchmarks share (sourced, not run): the registry
# text file, a tessaly configuration and the status poller's configuration.

# The registry: where the configuration and the start-up log are.
write_registry() { # file conf-dir startup-log-dir
    cat >"$1" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources]
"ConfigurationDir"="$2"
"StartupLogDir"="$3"
REG
}

# A tessaly configuration: warnings logged in log-dir, the *.data sources of
# source-dir left where they are, Quelvo records of the data type written to
# target-dir at the resolution, the match objects of the file; an extra line
# goes into the tessaly node as it is.
write_tessaly_conf() { # file log-dir source-dir target-dir datatype resolution matchobjects [extra-line]
    cat >"$1" <<CONF
log(String) = "" {
  channels(String) = "" {
    default(String) = "" {
      severity(String) = "warning" {}
    }
  }
}
Nexlor(String) = "" {
  directories(String) = "" {
    log(DirName) = "$2" {}
  }
}
tessaly(String) = "" {
  log(String) = "" {
    debug-level(Integer) = "0" {}
  }
  source(String) = "" {
    dir(DirName) = "$3" {}
    pattern(String) = "*.data" {}
    file-handling(String) = "leave" {}
  }
  target(String) = "" {
    dir(DirName) = "$4" {}
    module(String) = "quelvo" {}
    datatype(String) = "$5" {}
    resolution(TimeSpan) = "$6" {}
  }
  ${8:-}
  matchobjects(FileName) = "$7" {}
}
CONF
}

# What the status logger reads of the poller: its working folder, and the
# period of the collection job.
write_status_poller_conf() { # conf-dir lookout-dir
    mkdir -p "$1/scheduler"
    echo "lookout(String) = \"\" { working-dir(DirName) = \"$2\" {} }" >"$1/lookout.conf"
    cat >"$1/scheduler/client-parser-.oconf" <<'CONF'
root {
 scheduler {
  jobs {
   logfilecollection- {
    scheduling { start-triggers { trigger#1 { period { type=timespan
value=PT15M
} } } }
    operations { operation { type=string
value=collect
} }
   }
  }
 }
}
CONF
}
