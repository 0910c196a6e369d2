# Bash completion for iridanectl: commands, sub-commands, options, and files where a file goes.

_iridanectl() {
  local cur prev words cword
  _init_completion || return

  local commands="help normalize analyze evaluate train-model research bluesky"
  local bluesky="login logout timeline notifications profiles block unblock mute unmute like repost moderate journal undo"
  local research="verify discover"
  local classifier="--lexicon --model"

  case $prev in
    --lexicon | --model | --corpus | --input | --output | --context | --settings)
      # research --model names a Claude model, not a file.
      [[ ${words[1]} == research ]] && return
      _filedir
      return
      ;;
    --threshold | --dimension | --epochs | --buckets | --limit | --identifier | --service | \
      --endpoint | --theme | --platform)
      return
      ;;
  esac

  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local options="--help"
  case ${words[1]} in
    help) ((cword == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    normalize) options="--help" ;;
    analyze) options="--help $classifier --lexicon-only --context --threshold" ;;
    evaluate) options="--help --corpus $classifier --lexicon-only --context --threshold" ;;
    train-model) options="--help --input --output --dimension --epochs --buckets" ;;
    research)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "$research --help" -- "$cur"))
        return
      fi
      options="--help --model --endpoint --summary"
      [[ ${words[2]} == discover ]] && options+=" --theme --platform"
      ;;
    bluesky)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "$bluesky --help" -- "$cur"))
        return
      fi
      case ${words[2]} in
        login) options="--help --identifier --service" ;;
        timeline | notifications) options="--help --limit --analyze --json $classifier" ;;
        moderate) options="--help --watch --dry-run --json --settings" ;;
        journal) options="--help --json" ;;
      esac
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ ${words[1]} == normalize || ${words[1]} == analyze ]]; then
    COMPREPLY=($(compgen -W "-" -- "$cur"))
  fi
} && complete -F _iridanectl iridanectl
